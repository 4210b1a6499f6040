// Accepting an invitation link once per visit: the request, the organisation it joins, and the
// reason shown when the link does not work.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "api/QueryCache.h"
#include "data/WorkspaceSlice.h"

namespace vantu::ui {

class InvitationAcceptance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::api::QueryCache *cache MEMBER m_cache)
    Q_PROPERTY(vantu::data::WorkspaceSlice *workspace MEMBER m_workspace)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    enum class State { Idle, Working, Failed, Joined };
    Q_ENUM(State)

    using QObject::QObject;

    State state() const { return m_state; }
    QString errorText() const { return m_errorText; }

    // Sends the acceptance; later calls (a re-rendered screen) do nothing.
    Q_INVOKABLE void accept(const QString &token);

signals:
    void stateChanged();
    void joined();

private:
    api::QueryCache *m_cache = nullptr;
    data::WorkspaceSlice *m_workspace = nullptr;
    State m_state = State::Idle;
    QString m_errorText;
};

} // namespace vantu::ui
