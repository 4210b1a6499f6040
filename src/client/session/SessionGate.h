#pragma once

#include "session/AuthOperations.h"

#include <QObject>
#include <QTimer>

namespace vantu::session {

class AuthSlice;

// What stands between a start of the program and a signed-in user: the one start-up restoration
// from the refresh cookie (when no token is stored), then the user record when the session has a
// token but no user. A refused user record (the token no longer works and could not be renewed)
// signs the device out; a server that cannot be reached or fails leaves the session as it is and
// says so, retrying on its own with a growing delay and whenever asked.
class SessionGate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
public:
    enum class State {
        Restoring,   // start-up restoration has not finished
        SignedOut,   // no session: the sign-in screens
        LoadingUser, // signed in, the user record is being fetched
        Unavailable, // signed in, the user record could not be fetched: offline notice
        SignedIn,    // signed in with a user record
    };
    Q_ENUM(State)

    static constexpr int USER_RETRY_FIRST_MS = 2000;
    static constexpr int USER_RETRY_MAX_MS = 60000;

    using FetchUser = std::function<void(CallReply)>;
    SessionGate(AuthSlice &slice, AuthOperations &operations, FetchUser fetchUser, QObject *parent = nullptr);

    State state() const { return m_state; }

    // Starts the restoration when it is needed, at most once for the gate's life; fetches the
    // user record when it is missing.
    void start();
    // Fetches the user record again now (the offline notice's "Try again").
    Q_INVOKABLE void retry();

    bool isRetryPending() const { return m_retryTimer.isActive(); }
    // The delay the next automatic retry will wait.
    int nextRetryDelayMs() const;

signals:
    void stateChanged();
    void retryScheduled(int delayMs);

private:
    void evaluate();
    void fetchUser();
    void userFetched(const CallResult &result);
    void resetBackoff();
    void setState(State state);

    AuthSlice &m_slice;
    AuthOperations &m_operations;
    FetchUser m_fetchUser;
    State m_state = State::Restoring;
    bool m_started = false;
    bool m_restoreStarted = false;
    bool m_fetching = false;
    quint64 m_fetchGeneration = 0;
    int m_retryDelayMs = 0;
    QTimer m_retryTimer;
};

// Whether a failed request's status means the server refused the session (it answered with a
// client error), as opposed to being unreachable or failing itself (no answer, or 5xx).
bool isSessionRefusal(int httpStatus);

} // namespace vantu::session
