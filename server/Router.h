#pragma once

#include "ApiRequest.h"
#include "HttpReply.h"
#include "PathPattern.h"

#include <functional>
#include <vector>

namespace vantu::server {

// Who may call a route.
enum class RouteAccess {
    Public,        // no token needed
    Bearer,        // "Authorization: Bearer" access token
    BearerOrQuery, // as Bearer, or the access token as the `token` query parameter (file links)
};

// Maps method + path pattern to a handler. First registered match wins, so specific paths
// ("/channels/browse") are registered before placeholders ("/channels/{channelId}").
class Router
{
public:
    using Handler = std::function<HttpReply(ApiRequest &)>;
    // Resolves an access token to a user id, or an empty text.
    using Authenticator = std::function<QString(const QString &token)>;

    void setAuthenticator(Authenticator authenticator) { m_authenticate = std::move(authenticator); }
    // Called after every request that may have changed something (any method but GET and HEAD)
    // and succeeded: who may see what, or whether a session still stands, can follow from it.
    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }
    void add(const char *method, const QString &pattern, RouteAccess access, Handler handler);

    HttpReply dispatch(ApiRequest &request) const;

private:
    struct Route
    {
        QByteArray method;
        PathPattern pattern;
        RouteAccess access;
        Handler handler;
    };
    std::vector<Route> m_routes;
    Authenticator m_authenticate;
    std::function<void()> m_changed;
};

} // namespace vantu::server
