/*
 * Serves the browser side of app sign-in: client registration, a two-step HTML authorization page
 * and the token endpoint, all through one shared OAuthService. GET authorize checks the request
 * and shows the e-mail form. Each POST to authorize reads the original parameters back from hidden
 * fields and checks them again. The step field then moves the user from e-mail to code to a
 * redirect carrying an authorization code. Client and return-address errors are shown as pages,
 * other request errors travel back in the redirect, and the token endpoint trades a code or
 * refresh token for tokens.
 */
#include "OAuthRoutes.h"

#include "ApiError.h"
#include "AuthService.h"
#include "OAuthService.h"
#include "Router.h"
#include "ServerContext.h"
#include "ServerOptions.h"

#include <QUrl>
#include <memory>

namespace vantu::server {

namespace {

// The authorisation request's parameters, carried through the page's forms.
struct AuthorizeRequest
{
    QString responseType, clientId, redirectUri, scope, state, codeChallenge, codeChallengeMethod;

    // Each parameter is read fully decoded; an absent one becomes an empty string, which the
    // checks treat as missing.
    static AuthorizeRequest from(const QUrlQuery &q)
    {
        auto v = [&q](const char *name) {
            return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
        };
        return AuthorizeRequest{v("response_type"), v("client_id"),      v("redirect_uri"),         v("scope"),
                                v("state"),         v("code_challenge"), v("code_challenge_method")};
    }

    // Every value is HTML-escaped, so the request survives each form round trip without breaking
    // the markup.
    QString hiddenFields() const
    {
        const std::pair<const char *, QString> items[] = {{"response_type", responseType},
                                                          {"client_id", clientId},
                                                          {"redirect_uri", redirectUri},
                                                          {"scope", scope},
                                                          {"state", state},
                                                          {"code_challenge", codeChallenge},
                                                          {"code_challenge_method", codeChallengeMethod}};
        QString html;
        for (const auto &[name, value] : items)
            html += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                        .arg(QLatin1String(name), value.toHtmlEscaped());
        return html;
    }

    // Adds the given parameters to whatever query the registered address already has, then adds
    // state when the request carried one.
    QByteArray redirect(const QList<std::pair<QString, QString>> &params) const
    {
        QUrl url(redirectUri);
        QUrlQuery query(url);
        for (const auto &[key, value] : params)
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        if (!state.isEmpty())
            query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        url.setQuery(query);
        return url.toEncoded();
    }
};

// The heading is escaped here but content is inserted as given. Callers must escape their own user
// text, as errorLine and requesterLine do.
QString page(const QString &heading, const QString &content)
{
    return QStringLiteral(
               "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in to Vantu Chat</title>"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><style>"
               "body{font-family:system-ui,sans-serif;background:#f4f5f7;margin:0;display:flex;justify-content:center}"
               "main{background:#fff;margin-top:10vh;padding:2rem;border-radius:12px;width:22rem;box-shadow:0 2px 12px "
               "#0002}"
               "label{display:block;margin:1rem 0 .3rem}input[type=email],input[type=text]{width:100%;padding:.6rem;"
               "box-sizing:border-box;font-size:1rem}button{margin-top:1rem;padding:.6rem 1rem;font-size:1rem}"
               ".error{color:#b00020}.muted{color:#666;font-size:.9rem}</style></head><body><main><h1>%1</h1>%2"
               "</main></body></html>")
        .arg(heading.toHtmlEscaped(), content);
}

QString errorLine(const QString &message)
{
    // An empty message yields no paragraph at all.
    return message.isEmpty() ? QString() : QStringLiteral("<p class=\"error\">%1</p>").arg(message.toHtmlEscaped());
}

// Says which application asks and where the sign-in will be sent, so the user can judge it.
QString requesterLine(const QString &clientName, const QString &redirectUri)
{
    const QString name = clientName.isEmpty() ? QStringLiteral("An application") : clientName;
    return QStringLiteral("<p class=\"muted\">%1 asks to sign you in. You will be sent back to %2.</p>")
        .arg(name.toHtmlEscaped(), QUrl(redirectUri).host().toHtmlEscaped());
}

HttpReply emailPage(const AuthorizeRequest &req, const QString &clientName, const QString &email, const QString &error)
{
    // Two forms carry the same hidden request fields: one posts step=email with the address, the
    // other posts step=cancel.
    return HttpReply::html(page(
        QStringLiteral("Sign in to Vantu Chat"),
        requesterLine(clientName, req.redirectUri) + errorLine(error) +
            QStringLiteral(
                "<form method=\"post\" action=\"/api/v1/oauth/authorize\">%1"
                "<input type=\"hidden\" name=\"step\" value=\"email\">"
                "<label for=\"email\">E-mail address</label>"
                "<input id=\"email\" type=\"email\" name=\"email\" required autofocus value=\"%2\">"
                "<button type=\"submit\">Send me a code</button></form>"
                "<form method=\"post\" action=\"/api/v1/oauth/authorize\">%1"
                "<input type=\"hidden\" name=\"step\" value=\"cancel\"><button type=\"submit\">Cancel</button></form>")
                .arg(req.hiddenFields(), email.toHtmlEscaped())));
}

// The address travels in a hidden field so the code step knows whose code to verify; %2 fills both
// the notice and that field.
HttpReply codePage(const AuthorizeRequest &req, const QString &email, const QString &error)
{
    return HttpReply::html(page(
        QStringLiteral("Enter your code"),
        errorLine(error) +
            QStringLiteral(
                "<p class=\"muted\">We sent a six-digit code to %2.</p>"
                "<form method=\"post\" action=\"/api/v1/oauth/authorize\">%1"
                "<input type=\"hidden\" name=\"step\" value=\"code\">"
                "<input type=\"hidden\" name=\"email\" value=\"%2\">"
                "<label for=\"otp\">Code</label>"
                "<input id=\"otp\" type=\"text\" name=\"otp\" inputmode=\"numeric\" autocomplete=\"one-time-code\" "
                "maxlength=\"6\" required autofocus><button type=\"submit\">Sign in</button></form>")
                .arg(req.hiddenFields(), email.toHtmlEscaped())));
}

QString detailOf(const ApiError &error)
{
    // The error's detail text, or empty when the body has none.
    return error.body.value(QStringLiteral("detail")).toString();
}

// Client and redirect URI problems are shown on the page, never sent to an unchecked address;
// the other request errors go back to the app through the redirect (RFC 6749 §4.1.2.1).
std::optional<HttpReply> checkAuthorizeRequest(OAuthService &oauth, const AuthorizeRequest &req)
{
    // The client and its return address are verified before any redirect is built, so a redirect
    // only ever targets a registered address.
    if (req.clientId.isEmpty() || !oauth.clientExists(req.clientId))
        return HttpReply::html(
            page(QStringLiteral("Sign-in failed"), errorLine(QStringLiteral("Unknown application."))), 400);
    if (!oauth.redirectAllowed(req.clientId, req.redirectUri))
        return HttpReply::html(
            page(QStringLiteral("Sign-in failed"),
                 errorLine(QStringLiteral("This return address is not registered for the application."))),
            400);
    if (req.responseType != QLatin1String("code"))
        return HttpReply::redirect(
            req.redirect({{QStringLiteral("error"), QStringLiteral("unsupported_response_type")}}));
    // An S256 challenge is at least 43 characters. A shorter or missing challenge, or any other
    // method, is refused.
    if (req.codeChallenge.size() < 43 || req.codeChallengeMethod != QLatin1String("S256"))
        return HttpReply::redirect(
            req.redirect({{QStringLiteral("error"), QStringLiteral("invalid_request")},
                          {QStringLiteral("error_description"),
                           QStringLiteral("PKCE with code_challenge_method S256 is required")}}));
    return std::nullopt;
}

} // namespace

void OAuthRoutes::install(Router &router, ServerContext &ctx)
{
    // The handlers below share this one service through the captured pointer. ctx is captured by
    // reference, so it must outlive the router.
    auto oauth = std::make_shared<OAuthService>(*ctx.db, *ctx.clock, *ctx.auth);

    router.add("POST", QStringLiteral("/api/v1/oauth/register"), RouteAccess::Public, [oauth](ApiRequest &request) {
        QJsonObject metadata;
        try {
            // Unreadable metadata is reported in OAuth error form rather than the usual API error
            // body.
            metadata = request.jsonObject();
        } catch (const ApiError &error) {
            throw ApiError(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client_metadata")},
                                            {QStringLiteral("error_description"), detailOf(error)}});
        }
        return HttpReply::json(oauth->registerClient(metadata), 201);
    });

    router.add("GET", QStringLiteral("/api/v1/oauth/authorize"), RouteAccess::Public, [oauth](ApiRequest &request) {
        const AuthorizeRequest req = AuthorizeRequest::from(request.query);
        if (auto refusal = checkAuthorizeRequest(*oauth, req))
            return *refusal;
        return emailPage(req, oauth->clientName(req.clientId), QString(), QString());
    });

    router.add(
        "POST", QStringLiteral("/api/v1/oauth/authorize"), RouteAccess::Public, [oauth, &ctx](ApiRequest &request) {
            const QUrlQuery form = request.formFields();
            const AuthorizeRequest req = AuthorizeRequest::from(form);
            // Checked again on every POST, because the parameters come back from form fields the
            // browser can alter.
            if (auto refusal = checkAuthorizeRequest(*oauth, req))
                return *refusal;
            const QString step = form.queryItemValue(QStringLiteral("step"), QUrl::FullyDecoded);
            const QString email = form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed();
            if (step == QLatin1String("cancel"))
                return HttpReply::redirect(req.redirect({{QStringLiteral("error"), QStringLiteral("access_denied")}}));
            if (step == QLatin1String("email")) {
                try {
                    ctx.auth->sendLoginCode(email);
                } catch (const ApiError &error) {
                    // Shows the e-mail page again with the typed address and the error detail.
                    return emailPage(req, oauth->clientName(req.clientId), email, detailOf(error));
                }
                return codePage(req, email, QString());
            }
            if (step == QLatin1String("code")) {
                QString userId;
                try {
                    // A wrong or expired code keeps the user on the code page. Only a verified
                    // user id leads to a code bound to this client, return address and challenge.
                    userId = ctx.auth->verifyLoginCode(email,
                                                       form.queryItemValue(QStringLiteral("otp"), QUrl::FullyDecoded));
                } catch (const ApiError &error) {
                    return codePage(req, email, detailOf(error));
                }
                const QString code = oauth->issueCode(req.clientId, req.redirectUri, userId, req.codeChallenge);
                return HttpReply::redirect(req.redirect({{QStringLiteral("code"), code}}));
            }
            // A missing or unknown step restarts at the e-mail form.
            return emailPage(req, oauth->clientName(req.clientId), email, QString());
        });

    router.add("POST", QStringLiteral("/api/v1/oauth/token"), RouteAccess::Public, [oauth, &ctx](ApiRequest &request) {
        QJsonObject tokens = oauth->exchange(request.formFields());
        // The lifetime comes from server options and is added here, so both grant types report it.
        tokens.insert(QStringLiteral("expires_in"), ctx.options->accessTtlSeconds);
        return HttpReply::json(tokens).withHeader("Pragma", "no-cache");
    });
}

} // namespace vantu::server
