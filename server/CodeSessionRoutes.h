#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Code sessions (slates) of a channel. Each one has a card message "[code-session:<id>]" in its
// channel, posted when the session is created and removed when it is deleted.
class CodeSessionRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
