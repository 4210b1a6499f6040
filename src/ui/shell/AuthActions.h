#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "session/AuthOperations.h"

namespace vantu::ui {

// The sign-in operations as QML calls. Each takes an optional callback that receives
// { ok, requiresOnboarding } once the operation settles; messages are read from App.auth.error.
class AuthActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::session::AuthOperations *operations READ operations WRITE setOperations NOTIFY operationsChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    using QObject::QObject;

    session::AuthOperations *operations() const { return m_operations; }
    void setOperations(session::AuthOperations *operations);
    bool ready() const { return !m_operations.isNull(); }

    Q_INVOKABLE void sendLoginOtp(const QString &email, const QJSValue &callback = {});
    Q_INVOKABLE void verifyLoginOtp(const QString &email, const QString &otp, const QJSValue &callback = {});
    Q_INVOKABLE void completeExternalLogin(const QJSValue &callback = {});
    Q_INVOKABLE void logoutUser(const QJSValue &callback = {});

signals:
    void operationsChanged();
    void readyChanged();

private:
    std::function<void(bool)> reply(const QJSValue &callback);

    QPointer<session::AuthOperations> m_operations;
};

} // namespace vantu::ui
