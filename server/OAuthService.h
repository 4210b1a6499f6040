#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

namespace vantu::server {

class AuthService;
class Clock;
class ServerDatabase;

// OAuth 2.0 for native apps: dynamic client registration, authorisation codes bound to a
// client, a redirect URI and a PKCE S256 challenge, and the token exchange.
class OAuthService
{
public:
    OAuthService(ServerDatabase &db, const Clock &clock, AuthService &auth)
        : m_db(db)
        , m_clock(clock)
        , m_auth(auth)
    {
    }

    // Registers a public client; throws ApiError 400 with an RFC 7591 error body.
    QJsonObject registerClient(const QJsonObject &metadata);
    bool clientExists(const QString &clientId) const;
    QString clientName(const QString &clientId) const;
    // Exact match, except that a loopback redirect URI matches on any port (RFC 8252 §7.3).
    bool redirectAllowed(const QString &clientId, const QString &redirectUri) const;

    QString issueCode(const QString &clientId, const QString &redirectUri, const QString &userId,
                      const QString &codeChallenge);
    // The token endpoint; throws ApiError with an RFC 6749 error body.
    QJsonObject exchange(const QUrlQuery &form);

    static bool isLoopback(const QUrl &url);

private:
    ServerDatabase &m_db;
    const Clock &m_clock;
    AuthService &m_auth;
};

} // namespace vantu::server
