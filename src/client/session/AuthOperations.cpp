/*
 * Runs the sign-in and sign-out requests and reports each one's progress to AuthSlice. Every
 * operation first dispatches "auth/<operation>/pending", then "fulfilled" or "rejected", through
 * settle(); settle() also calls done with whether the outcome was fulfilled. Callbacks hold a
 * QPointer to this object, so replies that arrive after it is destroyed do nothing.
 * verifyLoginOtp() stores the tokens before fetching the user record. logoutUser() clears the
 * stored session and then calls m_onSignedOut.
 */
#include "session/AuthOperations.h"

#include "config/ActionBus.h"
#include "session/AuthSlice.h"
#include "session/ErrorText.h"
#include "session/SessionRequests.h"
#include "session/TokenStore.h"

#include <QPointer>

namespace vantu::session {

namespace {
QVariantMap message(const QString &text)
{
    // Payload of a rejected action: a map whose "message" key holds the text to show.
    return {{QStringLiteral("message"), text}};
}
} // namespace

AuthOperations::AuthOperations(AuthSlice &slice, TokenStore &tokens, SessionRequests &requests, AuthEndpoints endpoints,
                               QObject *parent)
    : QObject(parent)
    , m_slice(slice)
    , m_tokens(tokens)
    , m_requests(requests)
    , m_endpoints(std::move(endpoints))
{
}

void AuthOperations::settle(const QString &operation, const QString &phase, const QVariant &payload, const Done &done)
{
    // For example, operation "sendLoginOtp" with phase "rejected" dispatches
    // "auth/sendLoginOtp/rejected".
    m_slice.dispatch({QStringLiteral("auth/") + operation + QLatin1Char('/') + phase, payload});
    // Pending never reaches done, so done runs once per operation, when it settles; it does not
    // run at all if this object was destroyed first.
    if (done && phase != QLatin1String("pending"))
        done(phase == QLatin1String("fulfilled"));
}

void AuthOperations::restoreSession(Done done)
{
    const QString op = QStringLiteral("restoreSession");
    settle(op, QStringLiteral("pending"), {}, done);
    QPointer<AuthOperations> self(this);
    m_requests.cookieRefresh([self, op, done](bool refreshed) {
        if (!self)
            return;
        if (!refreshed) {
            // Having no refresh cookie is not an error: the operation is fulfilled with false,
            // meaning there is no session to restore.
            self->settle(op, QStringLiteral("fulfilled"), false, done);
            return;
        }
        // The user record arrives with the session; a failure here is left to the session gate.
        self->m_endpoints.getMeForced([self, op, done](const CallResult &me) {
            if (!self)
                return;
            const QJsonObject user = me.data.toObject();
            // The user is set only when the reply holds a non-empty id. The operation is fulfilled
            // with true either way.
            if (me.ok && !user.value(QLatin1String("id")).toString().isEmpty())
                self->m_slice.setUser(user);
            self->settle(op, QStringLiteral("fulfilled"), true, done);
        });
    });
}

void AuthOperations::sendLoginOtp(const QString &email, Done done)
{
    const QString op = QStringLiteral("sendLoginOtp");
    settle(op, QStringLiteral("pending"), {}, done);
    QPointer<AuthOperations> self(this);
    m_endpoints.sendLoginOtp(email, [self, op, email, done](const CallResult &result) {
        if (!self)
            return;
        if (result.ok)
            self->settle(op, QStringLiteral("fulfilled"), QVariantMap{{QStringLiteral("email"), email}}, done);
        else
            self->settle(op, QStringLiteral("rejected"),
                         message(errorTextFromBody(result.errorBody, AuthOperations::tr("Failed to send OTP"))), done);
    });
}

void AuthOperations::verifyLoginOtp(const QString &email, const QString &otp, Done done)
{
    const QString op = QStringLiteral("verifyLoginOtp");
    const QString fallback = QStringLiteral("OTP verification failed");
    settle(op, QStringLiteral("pending"), {}, done);
    QPointer<AuthOperations> self(this);
    m_endpoints.verifyLoginOtp(email, otp, [self, op, fallback, done](const CallResult &result) {
        if (!self)
            return;
        if (!result.ok) {
            self->settle(op, QStringLiteral("rejected"), message(errorTextFromBody(result.errorBody, fallback)), done);
            return;
        }
        const QJsonObject reply = result.data.toObject();
        // The tokens stay stored even if the user fetch below fails and the operation is rejected.
        self->m_tokens.storeTokens(reply.value(QLatin1String("access_token")).toString(),
                                   reply.value(QLatin1String("refresh_token")).toString());
        const bool requiresOnboarding = reply.value(QLatin1String("requires_onboarding")).toBool();
        self->m_endpoints.getMeForced([self, op, fallback, requiresOnboarding, done](const CallResult &me) {
            if (!self)
                return;
            if (!me.ok) {
                self->settle(op, QStringLiteral("rejected"), message(errorTextFromBody(me.errorBody, fallback)), done);
                return;
            }
            // Set before settle() so the flag already holds when the fulfilled action is
            // dispatched and done runs.
            self->m_requiresOnboarding = requiresOnboarding;
            self->settle(op, QStringLiteral("fulfilled"),
                         QVariantMap{{QStringLiteral("user"), me.data.toObject().toVariantMap()},
                                     {QStringLiteral("requiresOnboarding"), requiresOnboarding}},
                         done);
        });
    });
}

void AuthOperations::completeExternalLogin(Done done)
{
    const QString op = QStringLiteral("completeExternalLogin");
    settle(op, QStringLiteral("pending"), {}, done);
    QPointer<AuthOperations> self(this);
    m_endpoints.getMeForced([self, op, done](const CallResult &me) {
        if (!self)
            return;
        if (me.ok)
            self->settle(op, QStringLiteral("fulfilled"),
                         QVariantMap{{QStringLiteral("user"), me.data.toObject().toVariantMap()}}, done);
        else
            self->settle(op, QStringLiteral("rejected"),
                         message(errorTextFromBody(me.errorBody, AuthOperations::tr("Couldn't finish signing in"))),
                         done);
    });
}

void AuthOperations::logoutUser(Done done)
{
    const QString op = QStringLiteral("logoutUser");
    settle(op, QStringLiteral("pending"), {}, done);
    QPointer<AuthOperations> self(this);
    // Used both as the logout request's callback and directly, so the local session ends the same
    // way on both paths.
    const auto finish = [self, op, done] {
        if (!self)
            return;
        // Newer tokens another copy stored stay, and so do the chats cached for its user.
        const bool cleared = self->m_tokens.clearSession();
        self->settle(op, QStringLiteral("fulfilled"), {}, done);
        // self is checked again because the dispatch or done inside settle() may have destroyed
        // this object. Only a session this copy actually cleared signals sign-out.
        if (self && cleared && self->m_onSignedOut)
            self->m_onSignedOut();
    };
    // The refresh cookie is the last sign-in's: once another account has signed in from another
    // copy, ending the cookie's session would sign that account out.
    if (m_tokens.storedForAnotherAccount()) {
        finish();
        return;
    }
    // The local session is cleared only when the logout request calls finish back.
    m_requests.logout(finish);
}

} // namespace vantu::session
