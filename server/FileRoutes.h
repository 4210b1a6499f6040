#pragma once

namespace vantu::server {

class Router;
struct ServerContext;

// Uploaded files: message attachments (upload, download, delete), the user's avatar,
// channel icons, and the public media path those images are served from.
class FileRoutes
{
public:
    static void install(Router &router, ServerContext &ctx);
};

} // namespace vantu::server
