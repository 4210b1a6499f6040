/*
 * Sends each request to the first registered route whose path pattern and method both match, and
 * authenticates the caller first unless the route is public. dispatch walks the route list in
 * order, resolves the token through the authenticator set beforehand, runs the handler and turns
 * its exceptions into error replies. A successful changing request then triggers the change
 * listener.
 */
#include "Router.h"

#include "ApiError.h"
#include "sqlite/SqlError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRouter, "vantu.server.router")

namespace vantu::server {

void Router::add(const char *method, const QString &pattern, RouteAccess access, Handler handler)
{
    m_routes.push_back(Route{QByteArray(method), PathPattern(pattern), access, std::move(handler)});
}

HttpReply Router::dispatch(ApiRequest &request) const
{
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        QHash<QString, QString> params;
        if (!route.pattern.match(request.segments, &params))
            continue;
        // A pattern match alone marks the path as known, so a path served only for other methods
        // ends as 405 rather than 404.
        pathKnown = true;
        if (route.method != request.method)
            continue;
        request.params = params;
        try {
            if (route.access != RouteAccess::Public) {
                QString token;
                const QByteArray authorization = request.header("Authorization");
                // "Bearer " is seven characters, so mid(7) leaves only the token. A query token is
                // read only when this header is absent or uses another scheme, and the route
                // allows it.
                if (authorization.startsWith("Bearer "))
                    token = QString::fromLatin1(authorization.mid(7).trimmed());
                else if (route.access == RouteAccess::BearerOrQuery)
                    token = request.queryValue(QStringLiteral("token"));
                // An empty token skips the authenticator. An empty user id from either path
                // refuses with 401, and the text tells a missing token apart from a rejected one.
                request.userId = token.isEmpty() ? QString() : m_authenticate(token);
                if (request.userId.isEmpty()) {
                    return HttpReply::error(401, token.isEmpty() ? QStringLiteral("Not signed in")
                                                                 : QStringLiteral("Invalid or expired token"))
                        .withHeader("WWW-Authenticate", "Bearer");
                }
            }
            HttpReply reply = route.handler(request);
            // Only replies under 400 to methods other than GET and HEAD notify: a POST answered
            // 201 does, and one answered 403 does not.
            if (m_changed && reply.status < 400 && request.method != "GET" && request.method != "HEAD")
                m_changed();
            return reply;
        } catch (const ApiError &error) {
            // An ApiError is a planned refusal and keeps its own status and body. Database and
            // other failures are logged with the route pattern and all answer the same 500.
            return HttpReply::json(error.body, error.status);
        } catch (const sqlite::SqlError &error) {
            qCWarning(lcRouter) << "database failure on" << route.pattern.text() << error.what();
            return HttpReply::error(500, QStringLiteral("Internal server error"));
        } catch (const std::exception &error) {
            qCWarning(lcRouter) << "failure on" << route.pattern.text() << error.what();
            return HttpReply::error(500, QStringLiteral("Internal server error"));
        }
    }
    if (pathKnown)
        return HttpReply::error(405, QStringLiteral("Method not allowed"));
    return HttpReply::error(404, QStringLiteral("Not found"));
}

} // namespace vantu::server
