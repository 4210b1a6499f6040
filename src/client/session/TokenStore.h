#pragma once

#include <QJsonObject>
#include <QString>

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
class TokenStore
{
public:
    TokenStore(config::SecretStore &secrets, config::LocalStorage &storage);

    // "access_token", else "auth_token"; empty when neither holds a value.
    QString accessToken() const;
    QString refreshToken() const;
    bool hasToken() const { return !accessToken().isEmpty(); }

    void storeTokens(const QString &access, const QString &refresh);
    void storeTokensIfPresent(const QString &access, const std::optional<QString> &refresh);
    // After a failed refresh: the three token keys only. When another running copy has stored a
    // different refresh token since this one last read it, that copy's refresh succeeded and
    // spent the one read here: its tokens are good and stay.
    void clearTokens();
    void clearSession();
    void saveUser(const std::optional<QJsonObject> &user);
    std::optional<QJsonObject> loadUser() const;

private:
    config::SecretStore &m_secrets;
    config::LocalStorage &m_storage;
    mutable QString m_refreshTokenRead;
};

} // namespace vantu::session
