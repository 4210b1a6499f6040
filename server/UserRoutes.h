#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// The signed-in user: profile, status, in-app notifications and push subscriptions.
class UserRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
