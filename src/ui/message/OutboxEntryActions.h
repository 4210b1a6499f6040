#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "app/UserSession.h"

namespace vantu::ui {

// A pending row's two actions on its outbox entry, for the signed-in user's session.
class OutboxEntryActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
public:
    using QObject::QObject;

    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);

    // Sends a failed entry again (other entries are left alone).
    Q_INVOKABLE void resend(const QString &clientMsgId);
    // Removes the entry and its files.
    Q_INVOKABLE void discard(const QString &clientMsgId);

signals:
    void sessionChanged();

private:
    QPointer<app::UserSession> m_session;
};

} // namespace vantu::ui
