#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// The desktop browser sign-in: client registration, the authorisation page (e-mail, then the
// one-time code) that redirects back to the app, and the token endpoint.
class OAuthRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
