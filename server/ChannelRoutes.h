#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Channels, direct conversations, channel members and read markers.
class ChannelRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
