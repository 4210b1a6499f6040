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

// E-mail one-time codes, accounts, access tokens and rotating refresh tokens. Codes and tokens
// are random and stored only as SHA-256 hashes.
class AuthService
{
public:
    AuthService(ServerDatabase &db, const Clock &clock, Mailbox &mailbox, int accessTtlSeconds);

    // Throws ApiError 422 for a malformed address, 429 past the send limit.
    void sendLoginCode(const QString &email);
    // Checks the code and returns the user id, creating the account on first sign-in.
    // Throws ApiError 400 (no code, wrong code, expired) or 429 (too many tries).
    QString verifyLoginCode(const QString &email, const QString &code);

    TokenPair issueTokens(const QString &userId);
    // Rotates a refresh token; the old one stops working. Throws ApiError 401.
    TokenPair refresh(const QString &refreshToken);
    void revokeRefreshToken(const QString &refreshToken);
    void revokeAccessToken(const QString &accessToken);

    // The user the access token belongs to, or an empty text.
    QString authenticate(const QString &accessToken) const;
    QString findOrCreateUser(const QString &email);
    bool requiresOnboarding(const QString &userId) const;

    // Lower-cased, trimmed address, or throws ApiError 422.
    static QString normaliseEmail(const QString &email);

private:
    ServerDatabase &m_db;
    const Clock &m_clock;
    Mailbox &m_mailbox;
    qint64 m_accessTtlMs;
};

} // namespace vantu::server
