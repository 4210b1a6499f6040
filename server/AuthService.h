#pragma once

#include <QString>

namespace vantu::server {

class Clock;
class Mailbox;
class ServerDatabase;

// A fresh pair of tokens for one user.
struct TokenPair
{
    QString accessToken;
    QString refreshToken;
};

// An access token as a socket presented it, kept to check the socket's standing again later.
struct AccessGrant
{
    QString userId; // empty: the token was not valid
    QString tokenHash;
    QString sessionId; // empty for a token from before sessions
    qint64 expiresAtMs = 0;
    bool isValid() const { return !userId.isEmpty(); }
};

// E-mail one-time codes, accounts, access tokens and rotating refresh tokens. Codes and tokens
// are random and stored only as SHA-256 hashes. Every token belongs to a sign-in session: the
// pair issued at sign-in and all pairs refreshed from it. Signing out ends the whole session.
class AuthService
{
public:
    AuthService(ServerDatabase &db, const Clock &clock, Mailbox &mailbox, int accessTtlSeconds);

    // Throws ApiError 422 for a malformed address, 429 past the send limit.
    void sendLoginCode(const QString &email);
    // Checks the code and returns the user id, creating the account on first sign-in.
    // Throws ApiError 400 (no code, wrong code, expired) or 429 (too many tries).
    QString verifyLoginCode(const QString &email, const QString &code);

    // A new sign-in session.
    TokenPair issueTokens(const QString &userId);
    // Rotates a refresh token within its session; the old one stops working. Throws ApiError 401.
    TokenPair refresh(const QString &refreshToken);
    // Each ends the session the token belongs to: its refresh and access tokens stop working.
    void revokeRefreshToken(const QString &refreshToken);
    void revokeAccessToken(const QString &accessToken);

    // The user the access token belongs to, or an empty text.
    QString authenticate(const QString &accessToken) const;
    AccessGrant grant(const QString &accessToken) const;
    // The grant's sign-in session has ended (signed out, or its refresh tokens ran out). An access
    // token that merely expired does not end it: an open socket outlives its token, as clients
    // reconnect with the token they began with.
    bool isRevoked(const AccessGrant &grant) const;
    QString findOrCreateUser(const QString &email);
    bool requiresOnboarding(const QString &userId) const;

    // Lower-cased, trimmed address, or throws ApiError 422.
    static QString normaliseEmail(const QString &email);

private:
    TokenPair issueTokens(const QString &userId, const QString &sessionId);
    void endSession(const QString &sessionId);

    ServerDatabase &m_db;
    const Clock &m_clock;
    Mailbox &m_mailbox;
    qint64 m_accessTtlMs;
};

} // namespace vantu::server
