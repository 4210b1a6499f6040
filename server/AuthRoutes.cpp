/*
 * Registers the four public authentication routes. Each lambda captures the context by reference,
 * so the context must outlive the router. Sign-in and refresh share tokenReply, which returns both
 * tokens in the JSON body and also sets the refresh token as a cookie. Logout revokes whatever
 * tokens it is handed and clears that cookie.
 */
#include "AuthRoutes.h"

#include "ApiError.h"
#include "AuthService.h"
#include "JsonFields.h"
#include "Router.h"
#include "ServerContext.h"
#include "ServerOptions.h"

#include <QJsonObject>

namespace vantu::server {

namespace {

// 30 days in seconds (2,592,000), the same span as the refresh tokens' lifetime in AuthService.
constexpr int REFRESH_COOKIE_MAX_AGE = 30 * 24 * 60 * 60;

// HttpOnly and SameSite=Lax, scoped to the auth paths. No Secure flag: the server speaks plain
// HTTP on loopback, where a Secure cookie would never be sent back.
QByteArray refreshCookie(const QString &token, int maxAge)
{
    return QByteArray(AuthRoutes::REFRESH_COOKIE) + '=' + token.toLatin1() +
           "; Path=/api/v1/auth; HttpOnly; SameSite=Lax; Max-Age=" + QByteArray::number(maxAge);
}

HttpReply tokenReply(ServerContext &ctx, const QString &userId, const TokenPair &pair)
{
    // requires_onboarding is true while the user belongs to no organisation.
    HttpReply reply =
        HttpReply::json(QJsonObject{{QStringLiteral("access_token"), pair.accessToken},
                                    {QStringLiteral("refresh_token"), pair.refreshToken},
                                    {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                    {QStringLiteral("expires_in"), ctx.options->accessTtlSeconds},
                                    {QStringLiteral("requires_onboarding"), ctx.auth->requiresOnboarding(userId)}});
    reply.withHeader("Set-Cookie", refreshCookie(pair.refreshToken, REFRESH_COOKIE_MAX_AGE));
    return reply;
}

} // namespace

void AuthRoutes::install(Router &router, ServerContext &ctx)
{
    router.add("POST", QStringLiteral("/api/v1/auth/otp/send-login"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        ctx.auth->sendLoginCode(fields::requiredText(body, "email", 254));
        return HttpReply::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Code sent")}});
    });

    router.add("POST", QStringLiteral("/api/v1/auth/otp/verify-login"), RouteAccess::Public,
               [&ctx](ApiRequest &request) {
                   const QJsonObject body = request.jsonObject();
                   const QString email = fields::requiredText(body, "email", 254);
                   const QString otp = fields::requiredText(body, "otp", 16);
                   const QString userId = ctx.auth->verifyLoginCode(email, otp);
                   return tokenReply(ctx, userId, ctx.auth->issueTokens(userId));
               });

    // Refresh takes the token from the body (the REST client) or from the cookie (restoration).
    router.add("POST", QStringLiteral("/api/v1/auth/refresh"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        // A missing or non-string refresh_token reads as empty, which makes the cookie the
        // fallback. A malformed body still fails with 400 before the cookie is tried.
        QString token = body.value(QStringLiteral("refresh_token")).toString();
        if (token.isEmpty())
            token = request.cookie(QLatin1String(REFRESH_COOKIE));
        const TokenPair pair = ctx.auth->refresh(token);
        // refresh returns only the token pair, so the user id is recovered by looking up the
        // access token just issued.
        return tokenReply(ctx, ctx.auth->authenticate(pair.accessToken), pair);
    });

    router.add("POST", QStringLiteral("/api/v1/auth/logout"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        // Each revocation ends the whole session its token belongs to. Empty or unknown tokens are
        // ignored, so logout answers 204 even with nothing to revoke.
        ctx.auth->revokeRefreshToken(request.cookie(QLatin1String(REFRESH_COOKIE)));
        if (!request.body.trimmed().isEmpty()) {
            const QJsonObject body = request.jsonObject();
            ctx.auth->revokeRefreshToken(body.value(QStringLiteral("refresh_token")).toString());
        }
        const QByteArray authorization = request.header("Authorization");
        if (authorization.startsWith("Bearer "))
            ctx.auth->revokeAccessToken(QString::fromLatin1(authorization.mid(7).trimmed()));
        HttpReply reply = HttpReply::noContent();
        // An empty value with Max-Age=0 makes the browser discard the cookie.
        reply.withHeader("Set-Cookie", refreshCookie(QString(), 0));
        return reply;
    });
}

} // namespace vantu::server
