/*
 * Derives the gate's state from the auth slice and re-evaluates on each of the slice's bootstrap,
 * authentication and user signals. start must be called before any user fetch runs, and it
 * launches restoreSession at most once. Each fetch takes a new generation number, and its callback
 * is dropped if evaluate or a later fetch has moved that number on. A refused answer signs the
 * device out; any other failure arms a single-shot timer with exponential backoff and shows
 * Unavailable until a fetch succeeds or the session changes.
 */
#include "session/SessionGate.h"

#include "session/AuthSlice.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcSessionGate, "vantu.session.gate")

namespace vantu::session {

bool isSessionRefusal(int httpStatus)
{
    // Any 4xx counts, including 401 and 403; 0 (no answer) and any 5xx do not.
    return httpStatus >= 400 && httpStatus < 500;
}

SessionGate::SessionGate(AuthSlice &slice, AuthOperations &operations, FetchUser fetchUser, QObject *parent)
    : QObject(parent)
    , m_slice(slice)
    , m_operations(operations)
    , m_fetchUser(std::move(fetchUser))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &SessionGate::fetchUser);
    connect(&m_slice, &AuthSlice::bootstrappedChanged, this, &SessionGate::evaluate);
    connect(&m_slice, &AuthSlice::isAuthenticatedChanged, this, &SessionGate::evaluate);
    connect(&m_slice, &AuthSlice::userChanged, this, &SessionGate::evaluate);
    evaluate();
}

void SessionGate::start()
{
    m_started = true;
    if (!m_slice.bootstrapped() && !m_restoreStarted) {
        m_restoreStarted = true;
        m_operations.restoreSession();
    }
    evaluate();
}

void SessionGate::retry()
{
    if (m_state != State::Unavailable || m_fetching)
        return;
    m_retryTimer.stop();
    fetchUser();
}

int SessionGate::nextRetryDelayMs() const
{
    // Doubles from 2000 ms up to the 60000 ms cap: 2000, 4000, 8000, 16000, 32000, then 60000 in
    // place of 64000.
    return m_retryDelayMs == 0 ? USER_RETRY_FIRST_MS : qMin(m_retryDelayMs * 2, USER_RETRY_MAX_MS);
}

void SessionGate::resetBackoff()
{
    m_retryTimer.stop();
    m_retryDelayMs = 0;
}

void SessionGate::evaluate()
{
    if (!m_slice.bootstrapped()) {
        setState(State::Restoring);
        return;
    }
    if (!m_slice.isAuthenticated() || m_slice.hasUser()) {
        // A fetch still in flight belongs to a session that has ended or no longer needs it.
        ++m_fetchGeneration;
        m_fetching = false;
        resetBackoff();
        setState(m_slice.isAuthenticated() ? State::SignedIn : State::SignedOut);
        return;
    }
    if (m_state == State::Unavailable)
        return; // waits for the retry timer or for "Try again"
    // Before start, only LoadingUser is shown and no fetch is made; start calls evaluate again to
    // begin it.
    if (m_started && !m_fetching) {
        fetchUser();
        return;
    }
    setState(State::LoadingUser);
}

void SessionGate::fetchUser()
{
    if (!m_slice.isAuthenticated() || m_slice.hasUser())
        return;
    m_fetching = true;
    const quint64 generation = ++m_fetchGeneration;
    // A retry keeps the offline notice up until it has an answer.
    if (m_state != State::Unavailable)
        setState(State::LoadingUser);
    QPointer<SessionGate> self(this);
    // The QPointer covers a gate destroyed before the answer arrives, and the generation check
    // drops answers for a session that has since changed.
    m_fetchUser([self, generation](const CallResult &result) {
        if (self && generation == self->m_fetchGeneration)
            self->userFetched(result);
    });
}

void SessionGate::userFetched(const CallResult &result)
{
    m_fetching = false;
    const QJsonObject user = result.data.toObject();
    // A successful answer without a user id counts as a failure and is retried, not treated as a
    // refusal.
    if (result.ok && !user.value(QLatin1String("id")).toString().isEmpty()) {
        resetBackoff();
        m_slice.setUser(user); // re-enters evaluate() with a user
        return;
    }
    if (!result.ok && isSessionRefusal(result.httpStatus)) {
        qCInfo(lcSessionGate) << "the server refused the stored session with status" << result.httpStatus;
        m_slice.sessionRejected(); // re-enters evaluate() signed out
        return;
    }
    // The delay is computed before the timer starts, so the first failure waits 2000 ms, and
    // isRetryPending is already true when retryScheduled is emitted.
    m_retryDelayMs = nextRetryDelayMs();
    qCInfo(lcSessionGate) << "the user record could not be fetched (status" << result.httpStatus << "); retrying in"
                          << m_retryDelayMs << "ms";
    m_retryTimer.start(m_retryDelayMs);
    setState(State::Unavailable);
    emit retryScheduled(m_retryDelayMs);
}

void SessionGate::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace vantu::session
