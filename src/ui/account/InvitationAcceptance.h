// Accepting an invitation link once per visit: the request, the organisation it joins, and the
// reason shown when the link does not work.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "api/QueryCache.h"
#include "api/QueryCacheSource.h"
#include "data/WorkspaceSlice.h"

namespace vantu::ui {

class InvitationAcceptance : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Without one of its own, the signed-in session's.
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(vantu::data::WorkspaceSlice *workspace MEMBER m_workspace)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    enum class State { Idle, Working, Failed, Joined };
    Q_ENUM(State)

    using QObject::QObject;

    api::QueryCache *cache() const { return m_cache; }
    void setCache(api::QueryCache *cache) { m_cacheChoice.give(cache); }
    void classBegin() override {}
    void componentComplete() override;

    State state() const { return m_state; }
    QString errorText() const { return m_errorText; }

    // Sends the acceptance; later calls (a re-rendered screen) do nothing.
    Q_INVOKABLE void accept(const QString &token);

signals:
    void cacheChanged();
    void stateChanged();
    void joined();

private:
    QPointer<api::QueryCache> m_cache;
    api::CacheChoice m_cacheChoice{this, [this](api::QueryCache *cache) {
                                       if (cache == m_cache)
                                           return;
                                       m_cache = cache;
                                       emit cacheChanged();
                                   }};
    data::WorkspaceSlice *m_workspace = nullptr;
    State m_state = State::Idle;
    QString m_errorText;
};

} // namespace vantu::ui
