/*
 * Holds the signed-in user and the sign-in flags, and changes them only through assign(), which
 * writes every given field before emitting the matching change signals. dispatch() maps each
 * "auth/<operation>/<phase>" action to a set of field values, while setUser(), replaceUser(),
 * clearError(), sessionRejected() and signedInElsewhere() apply their own. Each of these publishes
 * its action on the bus when one was given. The token store is shared: the constructor reads the
 * starting state from it, a user taken in is saved and marks the tokens as that user's, and
 * sessionRejected() clears it.
 */
#include "session/AuthSlice.h"

#include "config/ActionBus.h"
#include "session/TokenStore.h"

namespace vantu::session {

AuthSlice::AuthSlice(TokenStore &tokens, config::ActionBus *bus, QObject *parent)
    : QObject(parent)
    , m_tokens(tokens)
    , m_bus(bus)
{
    // With a stored token the slice starts signed in and already bootstrapped, taking the saved
    // user record when there is one; without one it starts signed out and not bootstrapped.
    const bool hasToken = m_tokens.hasToken();
    m_isAuthenticated = hasToken;
    m_bootstrapped = hasToken;
    if (hasToken)
        m_user = m_tokens.loadUser().value_or(QJsonObject());
    // A user record another account's copy left beside these tokens is not theirs: fetched anew.
    const QString owner = m_tokens.owner();
    // Without a token the user is already empty, so this only matters for a saved record whose id
    // differs from the owner; an empty owner keeps any record.
    if (!owner.isEmpty() && userId() != owner)
        m_user = QJsonObject();
}

void AuthSlice::rememberUser(const QJsonObject &user)
{
    m_tokens.saveUser(user);
    m_tokens.claimFor(user.value(QLatin1String("id")).toString());
}

// Each null pointer leaves its field untouched, so one call can change any subset of the fields.
void AuthSlice::assign(const QJsonObject *user, const bool *authenticated, const bool *loading, const QString *error,
                       const bool *bootstrapped)
{
    // Every field first, then the signals, so observers never see a half-applied action.
    const bool userChanged = user && *user != m_user;
    // Only the "id" values are compared here, so a profile edit that keeps the id emits
    // userChanged but not userIdChanged.
    const bool userIdChanged = user && user->value(QLatin1String("id")) != m_user.value(QLatin1String("id"));
    const bool authChanged = authenticated && *authenticated != m_isAuthenticated;
    const bool loadingChanged = loading && *loading != m_isLoading;
    const bool errorChanged = error && *error != m_error;
    const bool bootChanged = bootstrapped && *bootstrapped != m_bootstrapped;
    if (user)
        m_user = *user;
    if (authenticated)
        m_isAuthenticated = *authenticated;
    if (loading)
        m_isLoading = *loading;
    if (error)
        m_error = *error;
    if (bootstrapped)
        m_bootstrapped = *bootstrapped;
    // Signals go out in this fixed order, and only for fields whose value really changed.
    if (userChanged)
        emit this->userChanged();
    if (userIdChanged)
        emit this->userIdChanged();
    if (authChanged)
        emit isAuthenticatedChanged();
    if (loadingChanged)
        emit isLoadingChanged();
    if (errorChanged)
        emit this->errorChanged();
    if (bootChanged)
        emit bootstrappedChanged();
}

void AuthSlice::setUser(const QJsonObject &user)
{
    // Setting a user also marks the slice as signed in; loading, error and bootstrapped stay as
    // they are.
    const bool yes = true;
    assign(&user, &yes, nullptr, nullptr, nullptr);
    rememberUser(user);
    // setUser does not go through dispatch(), so it publishes its own action, carrying the user as
    // a map.
    if (m_bus)
        m_bus->publish({QStringLiteral("auth/setUser"), user.toVariantMap()});
}

void AuthSlice::replaceUser(const QJsonValue &user)
{
    // An id that is missing, empty or not a string means the value is dropped.
    if (user.isObject() && !user[QLatin1String("id")].toString().isEmpty())
        setUser(user.toObject());
}

void AuthSlice::clearError()
{
    const QString none;
    assign(nullptr, nullptr, nullptr, &none, nullptr);
    if (m_bus)
        m_bus->publish({QStringLiteral("auth/clearError"), {}});
}

void AuthSlice::sessionRejected()
{
    const QJsonObject none;
    const bool no = false;
    const QString noError;
    // Cleared before the state changes, so observers reacting to the signals already find no
    // session stored.
    m_tokens.clearSession();
    assign(&none, &no, nullptr, &noError, nullptr);
    if (m_bus)
        m_bus->publish({QStringLiteral("auth/sessionRejected"), {}});
}

void AuthSlice::signedInElsewhere()
{
    const QJsonObject none;
    const bool no = false;
    const QString noError;
    // Unlike sessionRejected(), the token store is not touched here.
    assign(&none, &no, nullptr, &noError, nullptr);
    if (m_bus)
        m_bus->publish({QStringLiteral("auth/signedInElsewhere"), {}});
}

void AuthSlice::dispatch(const config::Action &action)
{
    const bool yes = true;
    const bool no = false;
    const QString none;
    const QString &type = action.type;
    const QVariantMap payload = action.payload.toMap();
    const QString message = payload.value(QStringLiteral("message")).toString();
    const QJsonObject user = QJsonObject::fromVariantMap(payload.value(QStringLiteral("user")).toMap());

    // A true payload marks the user signed in, while false leaves isAuthenticated as it was;
    // either way restoration counts as finished.
    if (type == QLatin1String("auth/restoreSession/fulfilled")) {
        assign(nullptr, action.payload.toBool() ? &yes : nullptr, nullptr, nullptr, &yes);
    } else if (type == QLatin1String("auth/restoreSession/rejected")) {
        assign(nullptr, nullptr, nullptr, nullptr, &yes);
    } else if (type == QLatin1String("auth/sendLoginOtp/pending") ||
               type == QLatin1String("auth/verifyLoginOtp/pending")) {
        // Both OTP steps start by setting loading and clearing any earlier error.
        assign(nullptr, nullptr, &yes, &none, nullptr);
    } else if (type == QLatin1String("auth/sendLoginOtp/fulfilled")) {
        assign(nullptr, nullptr, &no, nullptr, nullptr);
    } else if (type == QLatin1String("auth/sendLoginOtp/rejected")) {
        assign(nullptr, nullptr, &no, &message, nullptr);
    } else if (type == QLatin1String("auth/verifyLoginOtp/fulfilled") ||
               type == QLatin1String("auth/completeExternalLogin/fulfilled")) {
        // The payload's "user" map becomes the signed-in user and, as in setUser(), is saved and
        // claims the tokens.
        assign(&user, &yes, &no, nullptr, nullptr);
        rememberUser(user);
    } else if (type == QLatin1String("auth/verifyLoginOtp/rejected")) {
        // A failed verification also forces the slice to signed out, while a failed external
        // sign-in leaves that flag alone; both show the payload's "message".
        assign(nullptr, &no, &no, &message, nullptr);
    } else if (type == QLatin1String("auth/completeExternalLogin/rejected")) {
        assign(nullptr, nullptr, &no, &message, nullptr);
    } else if (type == QLatin1String("auth/logoutUser/fulfilled")) {
        const QJsonObject empty;
        assign(&empty, &no, nullptr, &none, nullptr);
        // The stored user record went with the session (clearSession); one that stays belongs to
        // another copy's newer session.
    }
    // Every action is forwarded, including types this table does not know, which change nothing
    // here.
    if (m_bus)
        m_bus->publish(action);
}

} // namespace vantu::session
