/*
 * Keeps the app client registry and authorization codes in the database, and trades codes or
 * refresh tokens for tokens issued through AuthService. registerClient stores a client with its
 * vetted return addresses; clientExists, clientName and redirectAllowed read that row for the
 * authorize page. issueCode stores only the SHA-256 hash of a fresh code, together with its
 * client, return address, user, PKCE challenge and a two-minute expiry. exchange finds the code by
 * the same hash and checks each of these against the token request.
 */
#include "OAuthService.h"

#include "ApiError.h"
#include "AuthService.h"
#include "Clock.h"
#include "Secrets.h"
#include "ServerDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace vantu::server {

namespace {

// Two minutes in milliseconds, compared with m_clock.nowMs().
constexpr qint64 CODE_TTL_MS = 2 * 60 * 1000;
constexpr int MAX_REDIRECT_URIS = 10;

// Builds an error body with the OAuth fields error and error_description.
ApiError oauthError(int status, const char *error, const QString &description)
{
    return ApiError(status, QJsonObject{{QStringLiteral("error"), QLatin1String(error)},
                                        {QStringLiteral("error_description"), description}});
}

QString field(const QUrlQuery &form, const char *name)
{
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

} // namespace

bool OAuthService::isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return url.scheme() == QLatin1String("http") &&
           (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

QJsonObject OAuthService::registerClient(const QJsonObject &metadata)
{
    const QJsonValue uris = metadata.value(QStringLiteral("redirect_uris"));
    // An empty list or one with more than ten entries fails before any address is examined.
    if (!uris.isArray() || uris.toArray().isEmpty() || uris.toArray().size() > MAX_REDIRECT_URIS)
        throw oauthError(400, "invalid_redirect_uri", QStringLiteral("redirect_uris must list 1 to 10 addresses"));
    QJsonArray accepted;
    for (const QJsonValue &value : uris.toArray()) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        // Each address must be a string, parse strictly, be absolute, carry no fragment and use
        // https or loopback http. One bad address rejects the whole registration.
        if (!value.isString() || !url.isValid() || url.isRelative() || url.hasFragment() ||
            (!isLoopback(url) && url.scheme() != QLatin1String("https")))
            throw oauthError(400, "invalid_redirect_uri",
                             QStringLiteral("redirect URIs must be https addresses or http loopback addresses"));
        accepted.append(value.toString());
    }
    // A missing name becomes empty; longer names are cut to 200 characters.
    const QString name = metadata.value(QStringLiteral("client_name")).toString().left(200);
    const QString clientId = secrets::randomToken(18);
    const QString now = m_clock.nowIso();
    // Stored as a compact JSON array, which redirectAllowed parses back.
    m_db.exec("INSERT INTO oauth_clients(client_id, client_name, redirect_uris, created_at) VALUES (?, ?, ?, ?)",
              clientId, name, QString::fromUtf8(QJsonDocument(accepted).toJson(QJsonDocument::Compact)), now);
    return QJsonObject{{QStringLiteral("client_id"), clientId},
                       {QStringLiteral("client_id_issued_at"), m_clock.nowMs() / 1000},
                       {QStringLiteral("client_name"), name},
                       {QStringLiteral("redirect_uris"), accepted},
                       {QStringLiteral("grant_types"),
                        QJsonArray{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}},
                       {QStringLiteral("response_types"), QJsonArray{QStringLiteral("code")}},
                       {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("none")},
                       {QStringLiteral("scope"), metadata.value(QStringLiteral("scope")).toString()}};
}

bool OAuthService::clientExists(const QString &clientId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT 1 FROM oauth_clients WHERE client_id = ?");
    row.bindAll(clientId);
    return row.next();
}

QString OAuthService::clientName(const QString &clientId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT client_name FROM oauth_clients WHERE client_id = ?");
    row.bindAll(clientId);
    return row.next() ? row.text(0) : QString();
}

bool OAuthService::redirectAllowed(const QString &clientId, const QString &redirectUri) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT redirect_uris FROM oauth_clients WHERE client_id = ?");
    row.bindAll(clientId);
    if (!row.next())
        return false;
    const QUrl wanted(redirectUri, QUrl::StrictMode);
    // Unknown clients and addresses that fail strict parsing are refused outright.
    if (!wanted.isValid())
        return false;
    for (const QJsonValue &value : QJsonDocument::fromJson(row.text(0).toUtf8()).array()) {
        const QString registered = value.toString();
        if (registered == redirectUri)
            return true;
        const QUrl url(registered);
        if (isLoopback(url) && isLoopback(wanted) && url.host() == wanted.host() &&
            url.path(QUrl::FullyEncoded) == wanted.path(QUrl::FullyEncoded) &&
            url.query(QUrl::FullyEncoded) == wanted.query(QUrl::FullyEncoded) && wanted.userInfo().isEmpty() &&
            !wanted.hasFragment())
            return true;
    }
    return false;
}

QString OAuthService::issueCode(const QString &clientId, const QString &redirectUri, const QString &userId,
                                const QString &codeChallenge)
{
    const QString code = secrets::randomToken(32);
    // Expired codes are purged each time a new code is issued.
    m_db.exec("DELETE FROM oauth_codes WHERE expires_at < ?", m_clock.nowMs());
    // Only the hash is kept, so the plain code exists only in the redirect that carries it.
    m_db.exec("INSERT INTO oauth_codes(code_hash, client_id, redirect_uri, user_id, code_challenge, expires_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              secrets::sha256Hex(code), clientId, redirectUri, userId, codeChallenge, m_clock.nowMs() + CODE_TTL_MS);
    return code;
}

QJsonObject OAuthService::exchange(const QUrlQuery &form)
{
    const QString grantType = field(form, "grant_type");
    QString userId;
    TokenPair pair;
    if (grantType == QLatin1String("authorization_code")) {
        const QString code = field(form, "code");
        const QString verifier = field(form, "code_verifier");
        const QString redirectUri = field(form, "redirect_uri");
        const QString clientId = field(form, "client_id");
        // All four fields are required. The client is checked before the code, so an unknown
        // client gets 401 invalid_client.
        if (code.isEmpty() || verifier.isEmpty() || redirectUri.isEmpty() || clientId.isEmpty())
            throw oauthError(400, "invalid_request",
                             QStringLiteral("code, code_verifier, redirect_uri and client_id are required"));
        if (!clientExists(clientId))
            throw oauthError(401, "invalid_client", QStringLiteral("Unknown client"));
        const QString hash = secrets::sha256Hex(code);
        sqlite::SqlStatement row =
            m_db.prepare("SELECT client_id, redirect_uri, user_id, code_challenge, expires_at, used_at "
                         "FROM oauth_codes WHERE code_hash = ?");
        row.bindAll(hash);
        if (!row.next())
            throw oauthError(400, "invalid_grant", QStringLiteral("Unknown authorization code"));
        // A code works once; a second attempt fails even when everything else matches.
        const bool used = !row.isNull(5);
        // The code is consumed before the remaining checks, so a request that fails on expiry,
        // client, address or verifier still uses it up. COALESCE keeps the time of first use.
        m_db.exec("UPDATE oauth_codes SET used_at = COALESCE(used_at, ?) WHERE code_hash = ?", m_clock.nowMs(), hash);
        if (used)
            throw oauthError(400, "invalid_grant", QStringLiteral("The authorization code was already used"));
        if (row.integer(4) < m_clock.nowMs())
            throw oauthError(400, "invalid_grant", QStringLiteral("The authorization code has expired"));
        if (row.text(0) != clientId)
            throw oauthError(400, "invalid_grant", QStringLiteral("The code was issued to another client"));
        if (row.text(1) != redirectUri)
            throw oauthError(400, "invalid_grant",
                             QStringLiteral("redirect_uri differs from the authorization request"));
        // A verifier must be 43 to 128 unreserved characters. Its S256 hash is compared with the
        // stored challenge through sameText.
        static const QRegularExpression verifierShape(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
        if (!verifierShape.match(verifier).hasMatch() || !secrets::sameText(secrets::s256(verifier), row.text(3)))
            throw oauthError(400, "invalid_grant", QStringLiteral("code_verifier does not match the challenge"));
        userId = row.text(2);
        pair = m_auth.issueTokens(userId);
    } else if (grantType == QLatin1String("refresh_token")) {
        try {
            pair = m_auth.refresh(field(form, "refresh_token"));
        } catch (const ApiError &) {
            // Any refusal from refresh becomes one uniform invalid_grant.
            throw oauthError(400, "invalid_grant", QStringLiteral("Invalid or expired refresh token"));
        }
    } else {
        throw oauthError(400, "unsupported_grant_type", QStringLiteral("Use authorization_code or refresh_token"));
    }
    // Both grants return the same shape with a fixed scope; the token route adds expires_in.
    return QJsonObject{{QStringLiteral("access_token"), pair.accessToken},
                       {QStringLiteral("refresh_token"), pair.refreshToken},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("scope"), QStringLiteral("vantu.read vantu.write")}};
}

} // namespace vantu::server
