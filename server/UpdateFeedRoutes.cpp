/*
 * Serves files from the configured update folder on GET /chat/{file} with no token needed. Each
 * request checks the name, opens the file anew and reads it whole into the reply, so a file
 * replaced in the folder is served on the next request.
 */
#include "UpdateFeedRoutes.h"

#include "Router.h"
#include "ServerContext.h"
#include "ServerOptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace vantu::server {

namespace {

constexpr qint64 MAX_SERVED_BYTES = 512LL * 1024 * 1024; // the largest package the client takes

// Plain file names only: no path separators, no dot files, so nothing outside the folder is reachable.
bool isPlainFileName(const QString &name)
{
    // The first character may not be a dot, which rules out ".", ".." and hidden files, and no
    // slash or backslash is allowed anywhere.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return pattern.match(name).hasMatch();
}

HttpReply serveFile(const ServerContext &ctx, const QString &name)
{
    const QString folder = ctx.options->updateDir;
    if (folder.isEmpty() || !isPlainFileName(name))
        return HttpReply::error(404, QStringLiteral("Not found"));
    QFile file(QDir(folder).filePath(name));
    // A missing, unreadable or oversized file all answer 404, the same as a refused name.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_SERVED_BYTES)
        return HttpReply::error(404, QStringLiteral("Not found"));
    HttpReply reply;
    reply.body = file.readAll();
    reply.contentType = name.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
    return reply.withHeader("Cache-Control", "no-store");
}

} // namespace

void UpdateFeedRoutes::install(Router &router, ServerContext &ctx)
{
    router.add("GET", QStringLiteral("/chat/{file}"), RouteAccess::Public,
               [&ctx](ApiRequest &request) { return serveFile(ctx, request.param(QStringLiteral("file"))); });
}

} // namespace vantu::server
