#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

#include <functional>

namespace vantu::session {

class AuthSlice;
class SessionRequests;
class TokenStore;

// What a server call answered: data on success, else the decoded error body (may be null).
struct CallResult
{
    bool ok = false;
    QJsonValue data;
    QJsonValue errorBody;
    int httpStatus = 0; // the server's status; 0 when no answer came
};
using CallReply = std::function<void(const CallResult &)>;

// The REST endpoints the sign-in operations use; the query cache provides them.
struct AuthEndpoints
{
    std::function<void(CallReply)> getMeForced;
    std::function<void(const QString &email, CallReply)> sendLoginOtp;
    std::function<void(const QString &email, const QString &otp, CallReply)> verifyLoginOtp;
};

// The asynchronous sign-in operations; each one reports pending / fulfilled / rejected to the
// auth slice and finally calls `done` with whether it was fulfilled.
class AuthOperations : public QObject
{
    Q_OBJECT
public:
    AuthOperations(AuthSlice &slice, TokenStore &tokens, SessionRequests &requests, AuthEndpoints endpoints,
                   QObject *parent = nullptr);

    // Called after a sign-out that removed this copy's session settles: the cache database is
    // deleted there. A sign-out that left another copy's newer session in place keeps it.
    void setOnSignedOut(std::function<void()> hook) { m_onSignedOut = std::move(hook); }

    using Done = std::function<void(bool fulfilled)>;
    // The cookie refresh; when it succeeds, the user record fetched with it becomes the slice's user.
    void restoreSession(Done done = {});
    void sendLoginOtp(const QString &email, Done done = {});
    // `done` learns whether the account still needs onboarding through requiresOnboarding().
    void verifyLoginOtp(const QString &email, const QString &otp, Done done = {});
    void completeExternalLogin(Done done = {});
    void logoutUser(Done done = {});

    bool lastRequiresOnboarding() const { return m_requiresOnboarding; }

private:
    void settle(const QString &operation, const QString &phase, const QVariant &payload, const Done &done);

    AuthSlice &m_slice;
    TokenStore &m_tokens;
    SessionRequests &m_requests;
    AuthEndpoints m_endpoints;
    std::function<void()> m_onSignedOut;
    bool m_requiresOnboarding = false;
};

} // namespace vantu::session
