/*
 * Turns QML calls that carry an optional JavaScript callback into calls on the sign-in operations.
 * Each callback is wrapped so that it receives { ok, requiresOnboarding } when the operation
 * reports back. With no operations set, a call does nothing and its callback never runs.
 */
#include "AuthActions.h"

#include "session/AuthOperations.h"

#include <QJSEngine>

namespace vantu::ui {

void AuthActions::setOperations(session::AuthOperations *operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    emit operationsChanged();
    // ready is derived from the operations pointer, so it changes whenever that pointer does.
    emit readyChanged();
}

std::function<void(bool)> AuthActions::reply(const QJSValue &callback)
{
    if (!callback.isCallable())
        return {};
    QPointer<AuthActions> self(this);
    // The wrapper holds guarded pointers: if this object or its operations are gone when the
    // operation reports, the callback is skipped. requiresOnboarding is read from the operations
    // at that moment, not when the call was made.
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
