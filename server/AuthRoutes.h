#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Sign-in by e-mail code, token refresh (body or cookie) and logout.
class AuthRoutes
{
public:
    static constexpr const char *REFRESH_COOKIE = "vantu_refresh";
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
