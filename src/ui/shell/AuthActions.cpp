#include "AuthActions.h"

#include "session/AuthOperations.h"

#include <QJSEngine>

namespace vantu::ui {

QObject *AuthActions::operations() const
{
    return m_operations;
}

void AuthActions::setOperations(QObject *operations)
{
    auto *typed = qobject_cast<session::AuthOperations *>(operations);
    if (typed == m_operations)
        return;
    m_operations = typed;
    emit operationsChanged();
}

std::function<void(bool)> AuthActions::reply(const QJSValue &callback)
{
    if (!callback.isCallable())
        return {};
    QPointer<AuthActions> self(this);
    return [self, callback](bool ok) mutable {
        if (!self || !self->m_operations)
            return;
        QJSEngine *engine = qjsEngine(self);
        if (!engine)
            return;
        QJSValue result = engine->newObject();
        result.setProperty(QStringLiteral("ok"), ok);
        result.setProperty(QStringLiteral("requiresOnboarding"), self->m_operations->lastRequiresOnboarding());
        callback.call({result});
    };
}

void AuthActions::restoreSession(const QJSValue &callback)
{
    if (m_operations)
        m_operations->restoreSession(reply(callback));
}

void AuthActions::sendLoginOtp(const QString &email, const QJSValue &callback)
{
    if (m_operations)
        m_operations->sendLoginOtp(email, reply(callback));
}

void AuthActions::verifyLoginOtp(const QString &email, const QString &otp, const QJSValue &callback)
{
    if (m_operations)
        m_operations->verifyLoginOtp(email, otp, reply(callback));
}

void AuthActions::completeExternalLogin(const QJSValue &callback)
{
    if (m_operations)
        m_operations->completeExternalLogin(reply(callback));
}

void AuthActions::logoutUser(const QJSValue &callback)
{
    if (m_operations)
        m_operations->logoutUser(reply(callback));
}

} // namespace vantu::ui
