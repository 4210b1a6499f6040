#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Organisations, their members, presence listings, roles and invitations.
class OrgRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
