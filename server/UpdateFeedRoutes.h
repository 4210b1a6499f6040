#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Development-only release file host (installed with --dev): "/chat/latest.json" and the packages
// beside it are served from the folder given with --update-dir, read at each request, so a test
// can publish a feed and packages it signed with a key pair of its own.
class UpdateFeedRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
