/*
 * Runs e-mail sign-in and the token lifecycle on the server database. sendLoginCode mails a code
 * and verifyLoginCode checks it, creating the user on first success. issueTokens then stores
 * access and refresh tokens under a session id, which refresh carries forward. Revoking either
 * token ends its whole session, and isRevoked reports whether an earlier grant has been signed out
 * since. Codes and tokens are stored only as sha256Hex values, so the raw ones appear only in
 * replies and mail.
 */
#include "AuthService.h"

#include "ApiError.h"
#include "Clock.h"
#include "Mailbox.h"
#include "Secrets.h"
#include "ServerDatabase.h"

#include <QRegularExpression>

namespace vantu::server {

namespace {
// Five minutes (300,000 ms) per code, five wrong guesses per code, and five codes per address in
// any 15-minute window (900,000 ms).
constexpr qint64 OTP_TTL_MS = 5 * 60 * 1000;
constexpr int OTP_MAX_TRIES = 5;
constexpr int OTP_SENDS_PER_WINDOW = 5;
constexpr qint64 OTP_SEND_WINDOW_MS = 15 * 60 * 1000;
constexpr qint64 REFRESH_TTL_MS = 30LL * 24 * 60 * 60 * 1000;
constexpr int EMAIL_MAX_LENGTH = 254;
} // namespace

AuthService::AuthService(ServerDatabase &db, const Clock &clock, Mailbox &mailbox, int accessTtlSeconds)
    : m_db(db)
    , m_clock(clock)
    , m_mailbox(mailbox)
    , m_accessTtlMs(qint64(accessTtlSeconds) * 1000)
{
}

QString AuthService::normaliseEmail(const QString &email)
{
    static const QRegularExpression shape(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    const QString value = email.trimmed().toLower();
    if (value.isEmpty() || value.size() > EMAIL_MAX_LENGTH || !shape.match(value).hasMatch())
        throw ApiError(422, QStringLiteral("Enter a valid e-mail address"));
    return value;
}

void AuthService::sendLoginCode(const QString &rawEmail)
{
    const QString email = normaliseEmail(rawEmail);
    const qint64 now = m_clock.nowMs();
    // Sends older than the window are pruned first, so the count covers only the last 15 minutes.
    // A sixth request inside them gets 429.
    m_db.exec("DELETE FROM otp_sends WHERE sent_at < ?", now - OTP_SEND_WINDOW_MS);
    sqlite::SqlStatement count = m_db.prepare("SELECT COUNT(*) FROM otp_sends WHERE email = ?");
    count.bindAll(email);
    if (count.next() && count.integer(0) >= OTP_SENDS_PER_WINDOW)
        throw ApiError(429, QStringLiteral("Too many codes requested for this address; try again later"));

    const QString code = secrets::oneTimeCode();
    m_db.exec("INSERT INTO otp_sends(email, sent_at) VALUES (?, ?)", email, now);
    // Upserting on email replaces any earlier code and resets its tries, so only the newest code
    // works. The hash covers "email:code", never the code alone.
    m_db.exec("INSERT INTO otp_codes(email, code_hash, expires_at, tries) VALUES (?, ?, ?, 0) "
              "ON CONFLICT(email) DO UPDATE SET code_hash = excluded.code_hash, "
              "expires_at = excluded.expires_at, tries = 0",
              email, secrets::sha256Hex(email + QLatin1Char(':') + code), now + OTP_TTL_MS);
    m_mailbox.deliver(email, QStringLiteral("Your Vantu Chat sign-in code"),
                      QStringLiteral("sign-in code %1 (valid for 5 minutes)").arg(code), code);
}

QString AuthService::verifyLoginCode(const QString &rawEmail, const QString &code)
{
    const QString email = normaliseEmail(rawEmail);
    sqlite::SqlStatement row = m_db.prepare("SELECT code_hash, expires_at, tries FROM otp_codes WHERE email = ?");
    row.bindAll(email);
    if (!row.next())
        throw ApiError(400, QStringLiteral("No code was requested for this address"));
    const QString hash = row.text(0);
    const qint64 expiresAt = row.integer(1);
    const int tries = int(row.integer(2));

    // An expired code is removed before refusing, so the next attempt reports that no code was
    // requested.
    if (m_clock.nowMs() > expiresAt) {
        m_db.exec("DELETE FROM otp_codes WHERE email = ?", email);
        throw ApiError(400, QStringLiteral("This code has expired; request a new one"));
    }
    // Once five wrong guesses are recorded, the code is refused without being compared until a new
    // one is sent.
    if (tries >= OTP_MAX_TRIES)
        throw ApiError(429, QStringLiteral("Too many attempts; request a new code"));
    if (!secrets::sameText(hash, secrets::sha256Hex(email + QLatin1Char(':') + code.trimmed()))) {
        m_db.exec("UPDATE otp_codes SET tries = tries + 1 WHERE email = ?", email);
        // The guess that reaches the limit already answers 429. With tries at 4, a wrong code
        // stores 5, and 4 + 1 >= 5.
        if (tries + 1 >= OTP_MAX_TRIES)
            throw ApiError(429, QStringLiteral("Too many attempts; request a new code"));
        throw ApiError(400, QStringLiteral("That code is not valid"));
    }
    // A matched code is deleted so it cannot be used twice.
    m_db.exec("DELETE FROM otp_codes WHERE email = ?", email);
    return findOrCreateUser(email);
}

QString AuthService::findOrCreateUser(const QString &email)
{
    sqlite::SqlStatement existing = m_db.prepare("SELECT id FROM users WHERE email = ?");
    existing.bindAll(email);
    if (existing.next())
        return existing.text(0);
    const QString id = secrets::newId();
    m_db.exec("INSERT INTO users(id, email, created_at) VALUES (?, ?, ?)", id, email, m_clock.nowIso());
    return id;
}

TokenPair AuthService::issueTokens(const QString &userId)
{
    return issueTokens(userId, secrets::newId());
}

TokenPair AuthService::issueTokens(const QString &userId, const QString &sessionId)
{
    const qint64 now = m_clock.nowMs();
    TokenPair pair{secrets::randomToken(), secrets::randomToken()};
    // Expired tokens of every user are pruned each time a pair is issued.
    m_db.exec("DELETE FROM access_tokens WHERE expires_at < ?", now);
    m_db.exec("DELETE FROM refresh_tokens WHERE expires_at < ?", now);
    m_db.exec("INSERT INTO access_tokens(token_hash, user_id, expires_at, session_id) VALUES (?, ?, ?, ?)",
              secrets::sha256Hex(pair.accessToken), userId, now + m_accessTtlMs, sessionId);
    m_db.exec("INSERT INTO refresh_tokens(token_hash, user_id, expires_at, session_id) VALUES (?, ?, ?, ?)",
              secrets::sha256Hex(pair.refreshToken), userId, now + REFRESH_TTL_MS, sessionId);
    return pair;
}

TokenPair AuthService::refresh(const QString &refreshToken)
{
    if (refreshToken.isEmpty())
        throw ApiError(401, QStringLiteral("No refresh token"));
    const QString hash = secrets::sha256Hex(refreshToken);
    sqlite::SqlStatement row =
        m_db.prepare("SELECT user_id, expires_at, used_at, session_id FROM refresh_tokens WHERE token_hash = ?");
    row.bindAll(hash);
    // Unknown hashes and tokens already used are refused too. A token whose expiry equals now
    // still passes.
    if (!row.next() || !row.isNull(2) || row.integer(1) < m_clock.nowMs())
        throw ApiError(401, QStringLiteral("Invalid or expired refresh token"));
    const QString userId = row.text(0);
    // Rows stored without a session id get a fresh one, so the new pair belongs to a session from
    // then on.
    const QString sessionId = row.isNull(3) ? secrets::newId() : row.text(3);
    // The old token is marked used rather than deleted. A second use then fails the used_at check,
    // while the row still counts for its session in isRevoked until it expires.
    m_db.exec("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?", m_clock.nowMs(), hash);
    return issueTokens(userId, sessionId);
}

void AuthService::endSession(const QString &sessionId)
{
    m_db.exec("DELETE FROM access_tokens WHERE session_id = ?", sessionId);
    m_db.exec("DELETE FROM refresh_tokens WHERE session_id = ?", sessionId);
}

void AuthService::revokeRefreshToken(const QString &refreshToken)
{
    if (refreshToken.isEmpty())
        return;
    const QString hash = secrets::sha256Hex(refreshToken);
    sqlite::SqlStatement row = m_db.prepare("SELECT session_id FROM refresh_tokens WHERE token_hash = ?");
    row.bindAll(hash);
    if (row.next() && !row.isNull(0))
        endSession(row.text(0));
    m_db.exec("DELETE FROM refresh_tokens WHERE token_hash = ?", hash); // one from before sessions
}

void AuthService::revokeAccessToken(const QString &accessToken)
{
    if (accessToken.isEmpty())
        return;
    const QString hash = secrets::sha256Hex(accessToken);
    sqlite::SqlStatement row = m_db.prepare("SELECT session_id FROM access_tokens WHERE token_hash = ?");
    row.bindAll(hash);
    if (row.next() && !row.isNull(0))
        endSession(row.text(0));
    m_db.exec("DELETE FROM access_tokens WHERE token_hash = ?", hash);
}

QString AuthService::authenticate(const QString &accessToken) const
{
    return grant(accessToken).userId;
}

AccessGrant AuthService::grant(const QString &accessToken) const
{
    const QString hash = secrets::sha256Hex(accessToken);
    sqlite::SqlStatement row = m_db.prepare(
        "SELECT user_id, session_id, expires_at FROM access_tokens WHERE token_hash = ? AND expires_at >= ?");
    row.bindAll(hash, m_clock.nowMs());
    // An unknown or expired token yields an empty grant, so authenticate returns an empty user id.
    if (!row.next())
        return {};
    return AccessGrant{row.text(0), hash, row.text(1), row.integer(2)};
}

bool AuthService::isRevoked(const AccessGrant &grant) const
{
    // Logout deletes every refresh token of the session, so a session with none left counts as
    // revoked.
    if (!grant.sessionId.isEmpty()) {
        // A live session keeps at least its newest refresh token until that runs out.
        sqlite::SqlStatement row = m_db.prepare("SELECT 1 FROM refresh_tokens WHERE session_id = ? LIMIT 1");
        row.bindAll(grant.sessionId);
        return !row.next();
    }
    if (grant.expiresAtMs < m_clock.nowMs())
        return false; // ran out, and may have been cleared away since: not a sign-out
    // A sessionless grant that has not expired counts as revoked once its own access row is gone.
    sqlite::SqlStatement row = m_db.prepare("SELECT 1 FROM access_tokens WHERE token_hash = ?");
    row.bindAll(grant.tokenHash);
    return !row.next();
}

bool AuthService::requiresOnboarding(const QString &userId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT 1 FROM org_members WHERE user_id = ? LIMIT 1");
    row.bindAll(userId);
    return !row.next();
}

} // namespace vantu::server
