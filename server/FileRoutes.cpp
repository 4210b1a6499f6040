/*
 * Serves files over HTTP in two forms. Message attachments are kept in the file store, recorded in
 * attachments and reached under the path in A; only the message's author may upload or delete
 * them, and each change announces message.updated. Avatars and channel icons are stored the same
 * way but recorded in media_files, so the public media route can serve them by stored name.
 * Replacing one stores the new file, points the row at it, and only then drops the old one through
 * dropMedia.
 */
#include "FileRoutes.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "Clock.h"
#include "FileStore.h"
#include "MessageService.h"
#include "RecordBuilder.h"
#include "RouteTargets.h"
#include "Router.h"
#include "Secrets.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QUrl>

namespace vantu::server {

namespace {

// Base path shared by the attachment upload, download and delete routes.
const char *const A = "/api/v1/organizations/{orgId}/channels/{channelId}/messages/{messageId}/attachments";
constexpr const char *MEDIA_PREFIX = "/api/v1/media/";

// Stores an image for public serving and returns its path.
QString storeMedia(ServerContext &ctx, const Upload &upload)
{
    const QString name = ctx.files->store(upload.data, upload.mimeType);
    ctx.db->exec("INSERT INTO media_files(stored_name, mime_type) VALUES (?, ?)", name, upload.mimeType);
    return QLatin1String(MEDIA_PREFIX) + name;
}

// Paths outside the media prefix, such as an empty image value, are left alone. Otherwise the name
// after the prefix loses both its media_files row and its stored file.
void dropMedia(ServerContext &ctx, const QString &path)
{
    if (!path.startsWith(QLatin1String(MEDIA_PREFIX)))
        return;
    const QString name = path.mid(int(qstrlen(MEDIA_PREFIX)));
    ctx.db->exec("DELETE FROM media_files WHERE stored_name = ?", name);
    ctx.files->remove(name);
}

QByteArray contentDisposition(const QString &mimeType, const QString &filename)
{
    // Images are shown inline except SVG; every other type is sent as a download.
    const bool inlineSafe = mimeType.startsWith(QLatin1String("image/")) && mimeType != QLatin1String("image/svg+xml");
    QString ascii;
    // The plain filename keeps printable ASCII except quote and backslash, while filename* carries
    // the full UTF-8 name: naïve "x".png gives filename="na_ve _x_.png" and
    // filename*=UTF-8''na%C3%AFve%20%22x%22.png.
    for (const QChar ch : filename)
        ascii.append(ch.unicode() >= 0x20 && ch.unicode() < 0x7f && ch != QLatin1Char('"') && ch != QLatin1Char('\\')
                         ? ch
                         : QLatin1Char('_'));
    return QByteArray(inlineSafe ? "inline" : "attachment") + "; filename=\"" + ascii.toLatin1() +
           "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(filename);
}

} // namespace

void FileRoutes::install(Router &router, ServerContext &ctx)
{
    ServerDatabase &db = *ctx.db;

    router.add("POST", QLatin1String(A), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const MessageTarget owner = messageOf(ctx, request, false);
        if (owner.authorId != request.userId)
            throw ApiError(403, QStringLiteral("Only the author may attach files to a message"));
        const Upload upload = FileStore::takeUpload(request, false);
        const QString storedName = ctx.files->store(upload.data, upload.mimeType);
        const QString id = secrets::newId();
        // The stored size and the size in the reply are both the upload's byte length; stored_name
        // links the row to its file store entry.
        db.exec("INSERT INTO attachments(id, message_id, filename, mime_type, size, stored_name, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                id, owner.messageId, upload.filename, upload.mimeType, qint64(upload.data.size()), storedName,
                ctx.clock->nowIso());
        const QString orgId = request.param(QStringLiteral("orgId"));
        // Clients learn of the new attachment through a message.updated event for the owning
        // message.
        ctx.messages->announce(orgId, owner.channel.channelId, owner.messageId, QStringLiteral("message.updated"));
        return HttpReply::json(
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("url"),
                         QStringLiteral("/api/v1/organizations/%1/channels/%2/messages/%3/attachments/%4")
                             .arg(orgId, owner.channel.channelId, owner.messageId, id)},
                        {QStringLiteral("filename"), upload.filename},
                        {QStringLiteral("mime_type"), upload.mimeType},
                        {QStringLiteral("size"), qint64(upload.data.size())}},
            201);
    });

    // File links cannot carry a header, so the access token may come as the token parameter.
    router.add("GET", QLatin1String(A) + QLatin1String("/{attachmentId}"), RouteAccess::BearerOrQuery,
               [&ctx, &db](ApiRequest &request) {
                   const MessageTarget owner = messageOf(ctx, request, false);
                   sqlite::SqlStatement row = db.prepare(
                       "SELECT filename, mime_type, stored_name FROM attachments WHERE id = ? AND message_id = ?");
                   // Both the attachment id and the message id must match, so an attachment id
                   // given under another message gives 404.
                   row.bindAll(request.param(QStringLiteral("attachmentId")), owner.messageId);
                   if (!row.next())
                       throw ApiError(404, QStringLiteral("Attachment not found"));
                   HttpReply reply;
                   reply.body = ctx.files->read(row.text(2));
                   // The stored mime type is sent as given; the nosniff header keeps browsers to
                   // that type instead of guessing from the bytes.
                   reply.contentType = row.text(1).toLatin1();
                   reply.withHeader("Content-Disposition",
                                    contentDisposition(row.text(1), FileStore::displayFileName(row.text(0))));
                   reply.withHeader("X-Content-Type-Options", "nosniff");
                   reply.withHeader("Content-Security-Policy", "sandbox");
                   return reply;
               });

    router.add("DELETE", QLatin1String(A) + QLatin1String("/{attachmentId}"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const MessageTarget owner = messageOf(ctx, request, false);
                   if (owner.authorId != request.userId)
                       throw ApiError(403, QStringLiteral("Only the author may remove attachments"));
                   sqlite::SqlStatement row =
                       db.prepare("SELECT stored_name FROM attachments WHERE id = ? AND message_id = ?");
                   row.bindAll(request.param(QStringLiteral("attachmentId")), owner.messageId);
                   if (!row.next())
                       throw ApiError(404, QStringLiteral("Attachment not found"));
                   const QString storedName = row.text(0);
                   // The row is deleted first, then the stored file, then the change is announced.
                   db.exec("DELETE FROM attachments WHERE id = ?", request.param(QStringLiteral("attachmentId")));
                   ctx.files->remove(storedName);
                   ctx.messages->announce(request.param(QStringLiteral("orgId")), owner.channel.channelId,
                                          owner.messageId, QStringLiteral("message.updated"));
                   return HttpReply::noContent();
               });

    router.add("POST", QStringLiteral("/api/v1/users/me/avatar"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const Upload upload = FileStore::takeUpload(request, true);
                   // The old image path is read before the update, so it can be dropped once the
                   // row points at the new file.
                   const QString previous = ctx.records->user(request.userId).value(QStringLiteral("image")).toString();
                   db.exec("UPDATE users SET image = ? WHERE id = ?", storeMedia(ctx, upload), request.userId);
                   dropMedia(ctx, previous);
                   // Returns the user record as re-read after the update, with the new media path.
                   return HttpReply::json(ctx.records->user(request.userId));
               });

    router.add(
        "POST", QStringLiteral("/api/v1/organizations/{orgId}/channels/{channelId}/icon"), RouteAccess::Bearer,
        [&ctx, &db](ApiRequest &request) {
            const ChannelAccess channel = channelOf(ctx, request, true);
            if (!channel.canManage())
                throw ApiError(403, QStringLiteral("Only channel owners and admins may change the icon"));
            const Upload upload = FileStore::takeUpload(request, true);
            // Same order as for avatars: keep the old icon path, store and link the new one, then
            // drop the old one.
            const QString previous =
                ctx.records->channel(channel.channelId, request.userId).value(QStringLiteral("icon_image")).toString();
            db.exec("UPDATE channels SET icon_image = ? WHERE id = ?", storeMedia(ctx, upload), channel.channelId);
            dropMedia(ctx, previous);
            return HttpReply::json(ctx.records->channel(channel.channelId, request.userId));
        });

    // Avatars and icons are loaded as plain images, without credentials.
    router.add("GET", QStringLiteral("/api/v1/media/{name}"), RouteAccess::Public, [&ctx, &db](ApiRequest &request) {
        // Only names recorded by storeMedia are found here; attachment files have no media_files
        // row and get 404 on this route.
        sqlite::SqlStatement row = db.prepare("SELECT stored_name, mime_type FROM media_files WHERE stored_name = ?");
        row.bindAll(request.param(QStringLiteral("name")));
        if (!row.next())
            throw ApiError(404, QStringLiteral("Not found"));
        HttpReply reply;
        // Unlike attachment downloads, no Content-Disposition or sandbox header is set.
        reply.body = ctx.files->read(row.text(0));
        reply.contentType = row.text(1).toLatin1();
        reply.withHeader("X-Content-Type-Options", "nosniff");
        return reply;
    });
}

} // namespace vantu::server
