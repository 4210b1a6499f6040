/*
 * Registers the message routes: organisation-wide pinned and sent listings and full-text search,
 * and per channel the paged list, pinned messages, threads, posting, editing, deleting, pinning
 * and reactions. Each handler checks access first, through AccessControl or through channelOf and
 * messageOf. Queries are built by appending a filter to RecordBuilder's message select, and
 * RecordBuilder turns the rows into JSON. Changes go through the database or MessageService and
 * are announced under an event name. The handlers capture references to the context's database,
 * access control and records, so those must outlive the router.
 */
#include "MessageRoutes.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "Clock.h"
#include "JsonFields.h"
#include "MessageService.h"
#include "RecordBuilder.h"
#include "RouteTargets.h"
#include "Router.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>

namespace vantu::server {

namespace {

constexpr int DEFAULT_PAGE = 50;
constexpr int MAX_PAGE = 200;
constexpr int LISTING_LIMIT = 100;
constexpr int EMOJI_MAX = 64;

// Base path of the per-channel routes; route appends a suffix to it.
const char *const M = "/api/v1/organizations/{orgId}/channels/{channelId}/messages";

QString route(const char *suffix = "")
{
    return QLatin1String(M) + QLatin1String(suffix);
}

// Appends a filter to the shared message select, so each tail starts with WHERE or JOIN and refers
// to the message row as m.
QByteArray sql(const char *tail)
{
    return QByteArray(RecordBuilder::MESSAGE_SELECT) + tail;
}

// Channels of the organisation the viewer may read: its public channels and the viewer's others.
constexpr const char *VISIBLE =
    " c.organization_id = ?1 AND (c.type = 'public' OR EXISTS (SELECT 1 FROM channel_members v "
    "WHERE v.channel_id = c.id AND v.user_id = ?2)) ";

// Turns what the user typed into an FTS5 query of quoted terms, the last one as a prefix,
// so that no FTS5 syntax from the input reaches the engine.
QString ftsQuery(const QString &text)
{
    QStringList terms;
    // Words are split on whitespace and stripped of double quotes, so no term can close its own
    // quoting: 'cat "dog' becomes '"cat" "dog"*'. Input made only of quotes gives an empty query.
    for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        word.remove(QLatin1Char('"'));
        if (!word.isEmpty())
            terms.append(QLatin1Char('"') + word + QLatin1Char('"'));
    }
    if (!terms.isEmpty())
        terms.last().append(QLatin1Char('*'));
    return terms.join(QLatin1Char(' '));
}

// Tabs and line breaks only separate words; any other control character (NUL included) has no
// place in search text and would reach the full-text engine.
bool holdsControlCharacters(const QString &text)
{
    // Any character in the Cc category other than tab, line feed and carriage return counts, so
    // "a\0b" is refused.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
               c != QLatin1Char('\r');
    });
}

} // namespace

void MessageRoutes::install(Router &router, ServerContext &ctx)
{
    ServerDatabase &db = *ctx.db;
    AccessControl &access = *ctx.access;
    RecordBuilder &records = *ctx.records;

    // Organisation-wide listings first: their paths would otherwise read as channel ids.
    // The user's pinned and sent messages across the channels they may read.
    const std::pair<const char *, const char *> listings[] = {
        {"/pinned", "WHERE m.is_pinned = 1 AND"},
        {"/sent", "WHERE m.author_id = ?2 AND"},
    };
    for (const auto &[suffix, filter] : listings) {
        // Pinned messages sort by when they were pinned and sent messages by when they were
        // written; both lists are newest first, with id breaking ties.
        const QByteArray order = QByteArray(suffix) == "/pinned" ? "ORDER BY m.pinned_at DESC, m.id DESC LIMIT ?3"
                                                                 : "ORDER BY m.created_at DESC, m.id DESC LIMIT ?3";
        // The statement text is built once at registration and captured, so each request only
        // prepares and binds it.
        const QByteArray query = sql(QByteArray(filter) + VISIBLE + order);
        router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/channels") + QLatin1String(suffix),
                   RouteAccess::Bearer, [&db, &access, &records, query](ApiRequest &request) {
                       const QString orgId = request.param(QStringLiteral("orgId"));
                       access.requireOrgMember(orgId, request.userId);
                       sqlite::SqlStatement rows = db.prepare(query.constData());
                       // ?1 is the organisation and ?2 the viewer, used by VISIBLE and by the sent
                       // filter; ?3 caps the list at LISTING_LIMIT.
                       rows.bindAll(orgId, request.userId, LISTING_LIMIT);
                       return HttpReply::json(records.messageRowsFromQuery(rows, request.userId));
                   });
    }

    router.add(
        "GET", QStringLiteral("/api/v1/organizations/{orgId}/channels/messages/search"), RouteAccess::Bearer,
        [&db, &access, &records](ApiRequest &request) {
            const QString orgId = request.param(QStringLiteral("orgId"));
            access.requireOrgMember(orgId, request.userId);
            const QString q = request.queryValue(QStringLiteral("q")).trimmed();
            // Control characters get 400 before the 422 checks for an empty or over-long q; the
            // length counts UTF-16 units after trimming.
            if (holdsControlCharacters(q))
                throw ApiError(400, QStringLiteral("q must not hold control characters"));
            if (q.isEmpty())
                throw ApiError(422, QStringLiteral("q is required"));
            if (q.size() > 200)
                throw ApiError(422, QStringLiteral("q is longer than 200 characters"));
            const QString match = ftsQuery(q);
            // Only quotes were typed, so there is nothing to match and the answer is an empty
            // list.
            if (match.isEmpty())
                return HttpReply::json(QJsonArray());
            // Full-text rows are joined to messages through m.seq, and VISIBLE keeps only matches
            // in channels the viewer may read.
            sqlite::SqlStatement rows = db.prepare(
                sql(QByteArray("JOIN messages_fts ON messages_fts.rowid = m.seq WHERE messages_fts MATCH ?3 AND") +
                    VISIBLE + "ORDER BY m.created_at DESC, m.id DESC LIMIT ?4")
                    .constData());
            rows.bindAll(orgId, request.userId, match, LISTING_LIMIT);
            return HttpReply::json(records.messageRowsFromQuery(rows, request.userId));
        });

    router.add("GET", route(), RouteAccess::Bearer, [&ctx, &db, &records](ApiRequest &request) {
        const ChannelAccess channel = channelOf(ctx, request, false);
        int limit = DEFAULT_PAGE;
        if (request.hasQuery(QStringLiteral("limit"))) {
            bool ok = false;
            limit = request.queryValue(QStringLiteral("limit")).toInt(&ok);
            // A non-number, 0 or 201 gets 422; an absent limit means 50.
            if (!ok || limit < 1 || limit > MAX_PAGE)
                throw ApiError(422, QStringLiteral("limit must be a number from 1 to %1").arg(MAX_PAGE));
        }
        const QString before = request.queryValue(QStringLiteral("before"));
        const QString beforeId = request.queryValue(QStringLiteral("before_id"));
        // Newest first; ties on created_at are ordered by id, and the cursor follows the same order.
        sqlite::SqlStatement rows = db.prepare(
            sql("WHERE m.channel_id = ?1 AND m.parent_message_id IS NULL AND (?2 = '' OR m.created_at < ?2 "
                "OR (m.created_at = ?2 AND ?3 <> '' AND m.id < ?3)) ORDER BY m.created_at DESC, m.id DESC LIMIT ?4")
                .constData());
        // With ?2 empty, the list starts from the newest message. With before only, it holds
        // messages strictly older than before; with both, it also holds messages at that same time
        // with a smaller id. Example: before T and before_id m5 return m3 at T and everything
        // before T. Only top-level messages are listed; replies come from the thread route.
        rows.bindAll(channel.channelId, before, beforeId, limit);
        return HttpReply::json(records.messagesFromQuery(rows, request.userId));
    });

    router.add("GET", route("/pinned"), RouteAccess::Bearer, [&ctx, &db, &records](ApiRequest &request) {
        const ChannelAccess channel = channelOf(ctx, request, false);
        // Unlike the organisation-wide listings, this list has no limit.
        sqlite::SqlStatement rows = db.prepare(
            sql("WHERE m.channel_id = ? AND m.is_pinned = 1 ORDER BY m.pinned_at DESC, m.id DESC").constData());
        rows.bindAll(channel.channelId);
        return HttpReply::json(records.messagesFromQuery(rows, request.userId));
    });

    router.add("GET", route("/{messageId}/thread"), RouteAccess::Bearer, [&ctx, &db, &records](ApiRequest &request) {
        const MessageTarget target = messageOf(ctx, request, false);
        // Replies are listed oldest first, the reverse of the channel list.
        sqlite::SqlStatement rows =
            db.prepare(sql("WHERE m.parent_message_id = ? ORDER BY m.created_at, m.id").constData());
        rows.bindAll(target.messageId);
        return HttpReply::json(records.messagesFromQuery(rows, request.userId));
    });

    router.add("POST", route(), RouteAccess::Bearer, [&ctx, &access](ApiRequest &request) {
        const QString orgId = request.param(QStringLiteral("orgId"));
        // Posting checks membership directly rather than through channelOf.
        const ChannelAccess channel =
            access.requireChannelMember(orgId, request.param(QStringLiteral("channelId")), request.userId);
        const QJsonObject body = request.jsonObject();
        const QString text = MessageService::validBody(body.value(QStringLiteral("body")));
        const QString parentId = fields::optionalText(body, "parent_message_id", 64).value_or(QString());
        const QString clientMsgId = fields::optionalText(body, "client_msg_id", 128).value_or(QString());
        // The body and field checks run first, so an invalid message in an archived channel gets
        // 422, not 409.
        if (channel.isArchived)
            throw ApiError(409, QStringLiteral("The channel is archived"));
        const auto posted = ctx.messages->post(orgId, channel.channelId, request.userId, text, parentId, clientMsgId);
        // post reports whether it made a new message: 201 then, otherwise 200 with the message it
        // returned.
        return HttpReply::json(posted.message, posted.created ? 201 : 200);
    });

    router.add("PATCH", route("/{messageId}"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const MessageTarget target = messageOf(ctx, request, false);
        if (target.authorId != request.userId)
            throw ApiError(403, QStringLiteral("Only the author may edit a message"));
        const QString text = MessageService::validBody(request.jsonObject().value(QStringLiteral("body")));
        // edited_at marks the message as edited. The event is sent only after the update, so the
        // record read next already holds the new body.
        db.exec("UPDATE messages SET body = ?, edited_at = ? WHERE id = ?", text, ctx.clock->nowIso(),
                target.messageId);
        ctx.messages->announce(request.param(QStringLiteral("orgId")), target.channel.channelId, target.messageId,
                               QStringLiteral("message.updated"));
        return HttpReply::json(ctx.records->message(target.messageId, request.userId));
    });

    router.add("DELETE", route("/{messageId}"), RouteAccess::Bearer, [&ctx](ApiRequest &request) {
        const MessageTarget target = messageOf(ctx, request, false);
        if (target.authorId != request.userId)
            throw ApiError(403, QStringLiteral("Only the author may delete a message"));
        // Removing the message and announcing it are left to MessageService.
        ctx.messages->remove(request.param(QStringLiteral("orgId")), target.channel.channelId, target.messageId);
        return HttpReply::noContent();
    });

    for (const bool pin : {true, false}) {
        // Registers both pin and unpin. These routes and the reaction routes pass true to
        // messageOf, where reading, editing and deleting pass false.
        router.add("POST", route(pin ? "/{messageId}/pin" : "/{messageId}/unpin"), RouteAccess::Bearer,
                   [&ctx, &db, pin](ApiRequest &request) {
                       const MessageTarget target = messageOf(ctx, request, true);
                       // Unpinning clears pinned_at with a null value.
                       db.exec("UPDATE messages SET is_pinned = ?, pinned_at = ? WHERE id = ?", pin,
                               pin ? QVariant(ctx.clock->nowIso()) : QVariant(), target.messageId);
                       ctx.messages->announce(
                           request.param(QStringLiteral("orgId")), target.channel.channelId, target.messageId,
                           pin ? QStringLiteral("message.pinned") : QStringLiteral("message.unpinned"));
                       return HttpReply::json(ctx.records->message(target.messageId, request.userId));
                   });
    }

    router.add("POST", route("/{messageId}/reactions"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const MessageTarget target = messageOf(ctx, request, true);
        const QString emoji = fields::requiredText(request.jsonObject(), "emoji", EMOJI_MAX);
        // ON CONFLICT DO NOTHING turns a repeated reaction into a no-op; created_seq takes the
        // clock's milliseconds.
        db.exec("INSERT INTO reactions(message_id, user_id, emoji, created_seq) VALUES (?, ?, ?, ?) "
                "ON CONFLICT DO NOTHING",
                target.messageId, request.userId, emoji, ctx.clock->nowMs());
        // changes() is 0 after a duplicate, so only a real insert is announced; the message is
        // returned either way.
        if (db.changes() > 0) {
            ctx.messages->announce(request.param(QStringLiteral("orgId")), target.channel.channelId, target.messageId,
                                   QStringLiteral("reaction.added"));
        }
        return HttpReply::json(ctx.records->message(target.messageId, request.userId));
    });

    router.add("DELETE", route("/{messageId}/reactions/{emoji}"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const MessageTarget target = messageOf(ctx, request, true);
                   db.exec("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?", target.messageId,
                           request.userId, request.param(QStringLiteral("emoji")));
                   // Removing a reaction the user never gave changes nothing and sends no event,
                   // but still answers with the message.
                   if (db.changes() > 0) {
                       ctx.messages->announce(request.param(QStringLiteral("orgId")), target.channel.channelId,
                                              target.messageId, QStringLiteral("reaction.removed"));
                   }
                   return HttpReply::json(ctx.records->message(target.messageId, request.userId));
               });
}

} // namespace vantu::server
