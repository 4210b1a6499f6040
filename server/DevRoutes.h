#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Development-only endpoints (installed with --dev): the mailbox, the fault switches and the
// clock. They exist so tests can read sign-in codes and provoke failures.
class DevRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
