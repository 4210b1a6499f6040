#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Messages: paging, threads, sending, editing, deleting, pins, reactions, and the
// organisation-wide pinned, sent and search listings.
class MessageRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
