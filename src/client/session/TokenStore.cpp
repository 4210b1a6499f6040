#include "session/TokenStore.h"

#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "config/StorageKeys.h"

#include <QJsonDocument>
#include <QLoggingCategory>

namespace vantu::session {

using namespace vantu::config;

namespace {

Q_LOGGING_CATEGORY(lcTokens, "vantu.session.tokens")

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QStringList sessionKeys()
{
    return {key(keys::ACCESS_TOKEN), key(keys::AUTH_TOKEN), key(keys::REFRESH_TOKEN), key(keys::TOKEN_USER)};
}

// "access_token", else "auth_token".
QString accessIn(const QHash<QString, QString> &values)
{
    const QString access = values.value(key(keys::ACCESS_TOKEN));
    return access.isEmpty() ? values.value(key(keys::AUTH_TOKEN)) : access;
}

bool holdsNoTokens(const QHash<QString, QString> &values)
{
    return accessIn(values).isEmpty() && values.value(key(keys::REFRESH_TOKEN)).isEmpty();
}

QString userIdOf(const std::optional<QJsonObject> &user)
{
    return user ? user->value(QLatin1String("id")).toString() : QString();
}

} // namespace

TokenStore::TokenStore(SecretStore &secrets, LocalStorage &storage)
    : m_secrets(secrets)
    , m_storage(storage)
{
    const Stored stored = read();
    m_ownAccess = stored.access;
    m_ownRefresh = stored.refresh;
    if (stored.empty())
        return;
    if (!stored.user.isEmpty()) {
        m_owner = stored.user;
        return;
    }
    // Tokens from before they named their user: they go with the stored user record.
    const QString userId = userIdOf(loadUser());
    if (userId.isEmpty()) {
        m_adopting = true;
        return;
    }
    m_owner = userId;
    m_secrets.updateIf({{key(keys::TOKEN_USER), userId}}, [&stored](const QHash<QString, QString> &now) {
        return now.value(key(keys::TOKEN_USER)).isEmpty() && now.value(key(keys::REFRESH_TOKEN)) == stored.refresh;
    });
}

TokenStore::Stored TokenStore::read() const
{
    const QHash<QString, QString> values = m_secrets.snapshot();
    Stored stored;
    stored.access = accessIn(values);
    stored.refresh = values.value(key(keys::REFRESH_TOKEN));
    stored.user = values.value(key(keys::TOKEN_USER));
    return stored;
}

bool TokenStore::usable(const Stored &stored) const
{
    if (stored.empty())
        return true;
    if (!m_owner.isEmpty()) {
        if (stored.user == m_owner)
            return true;
        anotherAccount();
        return false;
    }
    if (stored.user.isEmpty())
        return true; // a sign-in whose user is not known yet, or tokens from before users were named
    if (m_adopting) {
        // Another copy named the user of the tokens this one adopted: still the same session.
        if (stored.access == m_ownAccess) {
            m_owner = stored.user;
            m_adopting = false;
            return true;
        }
        anotherAccount();
    }
    return false;
}

void TokenStore::anotherAccount() const
{
    qCInfo(lcTokens) << "the stored session belongs to another account; this copy no longer uses it";
    forget();
    if (m_onAnotherAccount)
        m_onAnotherAccount();
}

void TokenStore::forget() const
{
    m_owner.clear();
    m_adopting = false;
    m_ownAccess.clear();
    m_ownRefresh.clear();
    m_refreshTokenRead.clear();
}

QString TokenStore::accessToken() const
{
    const Stored stored = read();
    return usable(stored) ? stored.access : QString();
}

bool TokenStore::storedForAnotherAccount() const
{
    const Stored stored = read();
    return !stored.empty() && !usable(stored);
}

QString TokenStore::refreshToken() const
{
    const Stored stored = read();
    if (!usable(stored))
        return {};
    m_refreshTokenRead = stored.refresh;
    return m_refreshTokenRead;
}

void TokenStore::storeTokens(const QString &access, const QString &refresh)
{
    storeTokensIfPresent(access, refresh);
}

void TokenStore::storeTokensIfPresent(const QString &access, const std::optional<QString> &refresh)
{
    // One write, so another copy never reads a new access token beside an old refresh token, or
    // tokens beside a user they do not belong to.
    QHash<QString, std::optional<QString>> changes{{key(keys::ACCESS_TOKEN), access}, {key(keys::AUTH_TOKEN), access}};
    if (refresh)
        changes.insert(key(keys::REFRESH_TOKEN), *refresh);
    if (m_owner.isEmpty()) {
        // A sign-in: its user is named once the user record arrives (claimFor).
        changes.insert(key(keys::TOKEN_USER), std::nullopt);
        m_secrets.update(changes);
    } else {
        // A refresh of this copy's user's tokens; it never replaces another account's.
        changes.insert(key(keys::TOKEN_USER), m_owner);
        const QString owner = m_owner;
        const bool written = m_secrets.updateIf(changes, [&owner](const QHash<QString, QString> &now) {
            const QString user = now.value(key(keys::TOKEN_USER));
            return user == owner || (user.isEmpty() && holdsNoTokens(now));
        });
        if (!written) {
            anotherAccount();
            return;
        }
    }
    m_adopting = false;
    m_ownAccess = access;
    if (refresh)
        m_ownRefresh = *refresh;
}

void TokenStore::clearTokens()
{
    if (!usable(read()))
        return;
    m_secrets.removeIfStill(sessionKeys(), key(keys::REFRESH_TOKEN), m_refreshTokenRead);
}

bool TokenStore::clearSession()
{
    const QString owner = m_owner;
    const QString refresh = m_ownRefresh;
    const bool removed =
        m_secrets.updateIf({{key(keys::ACCESS_TOKEN), std::nullopt},
                            {key(keys::AUTH_TOKEN), std::nullopt},
                            {key(keys::REFRESH_TOKEN), std::nullopt},
                            {key(keys::TOKEN_USER), std::nullopt}},
                           [&](const QHash<QString, QString> &now) {
                               return holdsNoTokens(now) || (now.value(key(keys::REFRESH_TOKEN)) == refresh &&
                                                             now.value(key(keys::TOKEN_USER)) == owner);
                           });
    forget();
    if (removed)
        m_storage.removeItem(key(keys::USER_DATA));
    else
        qCInfo(lcTokens) << "signed out; the tokens another copy stored since stay";
    return removed;
}

void TokenStore::saveUser(const std::optional<QJsonObject> &user)
{
    if (!user) {
        m_storage.removeItem(key(keys::USER_DATA));
        return;
    }
    m_storage.setItem(key(keys::USER_DATA), QString::fromUtf8(QJsonDocument(*user).toJson(QJsonDocument::Compact)));
}

std::optional<QJsonObject> TokenStore::loadUser() const
{
    const auto stored = m_storage.getItem(key(keys::USER_DATA));
    if (!stored)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

void TokenStore::claimFor(const QString &userId)
{
    if (userId.isEmpty() || userId == m_owner)
        return;
    const Stored stored = read();
    if (!m_owner.isEmpty() && stored.user != m_owner && !stored.empty()) {
        anotherAccount();
        return;
    }
    // Unnamed tokens this copy did not write are another copy's sign-in, unless they are the
    // ones it adopted at start (another copy of that session may have renewed them since).
    if (m_owner.isEmpty() && ((!stored.user.isEmpty() && stored.user != userId) ||
                              (stored.user.isEmpty() && !m_adopting && stored.access != m_ownAccess))) {
        anotherAccount();
        return;
    }
    if (stored.empty() || stored.user == userId) {
        m_owner = userId;
        m_adopting = false;
        return;
    }
    // This copy's tokens (of its sign-in, of before users were named, or of its previous user
    // when the signed-in user changed) are recorded as the user's, unless they changed meanwhile.
    const QString expectedUser = stored.user;
    const QString expectedAccess = stored.access;
    const bool written = m_secrets.updateIf({{key(keys::TOKEN_USER), userId}}, [&](const QHash<QString, QString> &now) {
        return now.value(key(keys::TOKEN_USER)) == expectedUser && accessIn(now) == expectedAccess;
    });
    if (!written) {
        anotherAccount();
        return;
    }
    m_owner = userId;
    m_adopting = false;
}

} // namespace vantu::session
