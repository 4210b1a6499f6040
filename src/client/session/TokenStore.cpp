#include "session/TokenStore.h"

#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "config/StorageKeys.h"

#include <QJsonDocument>

namespace vantu::session {

using namespace vantu::config;

namespace {
QStringList tokenKeys()
{
    return {QString::fromLatin1(keys::ACCESS_TOKEN), QString::fromLatin1(keys::AUTH_TOKEN),
            QString::fromLatin1(keys::REFRESH_TOKEN)};
}
} // namespace

TokenStore::TokenStore(SecretStore &secrets, LocalStorage &storage)
    : m_secrets(secrets)
    , m_storage(storage)
{
}

QString TokenStore::accessToken() const
{
    const QString access = m_secrets.value(QString::fromLatin1(keys::ACCESS_TOKEN));
    return access.isEmpty() ? m_secrets.value(QString::fromLatin1(keys::AUTH_TOKEN)) : access;
}

QString TokenStore::refreshToken() const
{
    m_refreshTokenRead = m_secrets.value(QString::fromLatin1(keys::REFRESH_TOKEN));
    return m_refreshTokenRead;
}

void TokenStore::storeTokens(const QString &access, const QString &refresh)
{
    storeTokensIfPresent(access, refresh);
}

void TokenStore::storeTokensIfPresent(const QString &access, const std::optional<QString> &refresh)
{
    // One write, so another copy never reads a new access token beside an old refresh token.
    QHash<QString, std::optional<QString>> changes{{QString::fromLatin1(keys::ACCESS_TOKEN), access},
                                                   {QString::fromLatin1(keys::AUTH_TOKEN), access}};
    if (refresh)
        changes.insert(QString::fromLatin1(keys::REFRESH_TOKEN), *refresh);
    m_secrets.update(changes);
}

void TokenStore::clearTokens()
{
    m_secrets.removeIfStill(tokenKeys(), QString::fromLatin1(keys::REFRESH_TOKEN), m_refreshTokenRead);
}

void TokenStore::clearSession()
{
    m_secrets.remove(tokenKeys());
    m_storage.removeItem(QString::fromLatin1(keys::USER_DATA));
}

void TokenStore::saveUser(const std::optional<QJsonObject> &user)
{
    if (!user) {
        m_storage.removeItem(QString::fromLatin1(keys::USER_DATA));
        return;
    }
    m_storage.setItem(QString::fromLatin1(keys::USER_DATA),
                      QString::fromUtf8(QJsonDocument(*user).toJson(QJsonDocument::Compact)));
}

std::optional<QJsonObject> TokenStore::loadUser() const
{
    const auto stored = m_storage.getItem(QString::fromLatin1(keys::USER_DATA));
    if (!stored)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace vantu::session
