#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vantu::session {
class AuthOperations;
}

namespace vantu::ui {

// The sign-in operations as QML calls. Each takes an optional callback that receives
// { ok, requiresOnboarding } once the operation settles; messages are read from App.auth.error.
class AuthActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *operations READ operations WRITE setOperations NOTIFY operationsChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY operationsChanged)
public:
    using QObject::QObject;

    QObject *operations() const;
    void setOperations(QObject *operations);
    bool ready() const { return !m_operations.isNull(); }

    Q_INVOKABLE void restoreSession(const QJSValue &callback = {});
    Q_INVOKABLE void sendLoginOtp(const QString &email, const QJSValue &callback = {});
    Q_INVOKABLE void verifyLoginOtp(const QString &email, const QString &otp, const QJSValue &callback = {});
    Q_INVOKABLE void completeExternalLogin(const QJSValue &callback = {});
    Q_INVOKABLE void logoutUser(const QJSValue &callback = {});

signals:
    void operationsChanged();

private:
    std::function<void(bool)> reply(const QJSValue &callback);

    QPointer<session::AuthOperations> m_operations;
};

} // namespace vantu::ui
