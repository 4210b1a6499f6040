#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace vantu::config {
class LocalStorage;
class SecretStore;
} // namespace vantu::config

namespace vantu::session {

// Where the session's tokens and signed-in user live. Tokens go to the secret store under the
// same key names the rest of the client reads; the user record is not secret and stays in local
// storage. Every token read asks the secret store afresh: another running copy may have refreshed
// (and so rotated) the tokens since this one last looked.
//
// Copies share the store and may be signed in to different accounts, so the tokens are written
// together with the id of the user they belong to ("vantu_token_user"). A copy uses only tokens
// of its own user: once it knows its user, tokens of another user (or a sign-in of another copy
// whose user is not known yet) read as none, and the copy is told once that the store has gone
// to another account. A sign-in writes its tokens without a user; the user is recorded with
// claimFor() as soon as the user record arrives. Tokens stored by earlier versions, without a
// user, belong to the stored user record's user, or to the first user the copy learns.
class TokenStore
{
public:
    TokenStore(config::SecretStore &secrets, config::LocalStorage &storage);

    // "access_token", else "auth_token"; empty when neither holds a value this copy may use.
    QString accessToken() const;
    QString refreshToken() const;
    bool hasToken() const { return !accessToken().isEmpty(); }

    void storeTokens(const QString &access, const QString &refresh);
    void storeTokensIfPresent(const QString &access, const std::optional<QString> &refresh);
    // After a failed refresh: the three token keys only. When another running copy has stored a
    // different refresh token since this one last read it, that copy's refresh succeeded and
    // spent the one read here: its tokens are good and stay.
    void clearTokens();
    // Sign-out: the tokens and the stored user, unless another copy has written newer tokens
    // since this one last wrote (a refresh of its own, or another account's sign-in); those stay
    // with the user record that goes with them. Either way this copy uses no stored tokens until
    // it signs in again. True when this copy's session was removed.
    bool clearSession();
    void saveUser(const std::optional<QJsonObject> &user);
    std::optional<QJsonObject> loadUser() const;

    // Whether the store holds another account's session than this copy's (which then uses none).
    bool storedForAnotherAccount() const;
    // The user whose tokens this copy uses; empty while it does not know.
    QString owner() const { return m_owner; }
    // This copy is signed in as `userId`: the stored tokens it uses are recorded as theirs.
    void claimFor(const QString &userId);
    // Called when a read finds the store holding another account's tokens; this copy then uses
    // none until it signs in again. It may run inside any token read, so it should only schedule.
    void setAnotherAccountHandler(std::function<void()> handler) { m_onAnotherAccount = std::move(handler); }

private:
    struct Stored
    {
        QString access;
        QString refresh;
        QString user;
        bool empty() const { return access.isEmpty() && refresh.isEmpty(); }
    };
    Stored read() const;
    // Whether this copy may use what is stored; tells the handler when it belongs to another account.
    bool usable(const Stored &stored) const;
    void anotherAccount() const;
    void forget() const;

    config::SecretStore &m_secrets;
    config::LocalStorage &m_storage;
    std::function<void()> m_onAnotherAccount;
    mutable QString m_owner;
    // Started with tokens that name no user and no user record to give them one.
    mutable bool m_adopting = false;
    // What this copy itself wrote last (or found at start): its own session, as long as it is stored.
    mutable QString m_ownAccess;
    mutable QString m_ownRefresh;
    mutable QString m_refreshTokenRead;
};

} // namespace vantu::session
