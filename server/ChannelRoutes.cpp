/*
 * Registers the HTTP routes for channels, direct conversations, channel members and read markers
 * on the router. Each handler reads path parameters, checks the caller through AccessControl,
 * checks body fields with the fields helpers, then writes through ServerDatabase or OrgService.
 * Every handler answers with a record built by RecordBuilder, or with no content. Checks run
 * before any write, so a refused request changes nothing. Creating a channel or a conversation,
 * and deleting a channel, run inside one SQLite transaction.
 */
#include "ChannelRoutes.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "Clock.h"
#include "FileStore.h"
#include "JsonFields.h"
#include "OrgService.h"
#include "RecordBuilder.h"
#include "Router.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonArray>

namespace vantu::server {

namespace {

constexpr int CHANNEL_NAME_MAX = 80;
constexpr int TOPIC_MAX = 250;
constexpr int DESCRIPTION_MAX = 1000;
constexpr int ICON_EMOJI_MAX = 16;
constexpr int GROUP_DM_MAX = 9;
// People chosen for a new private channel; far more than anyone picks one by one.
constexpr int CHANNEL_MEMBER_IDS_MAX = 1000;

const char *const C = "/api/v1/organizations/{orgId}/channels/{channelId}";

// Joins the channel path pattern and a suffix, so route("/read") yields the pattern followed by
// "/read". The default empty suffix gives the channel itself.
QString route(const char *suffix = "")
{
    return QLatin1String(C) + QLatin1String(suffix);
}

// Throws 409 when another named channel in the organisation already uses this name. Case is
// ignored through SQLite lower(), so "General" clashes with "general". Rows with a dm_key are
// never counted. exceptId lets a rename keep the channel's own current name, even with a new
// letter case.
void requireUnusedName(ServerDatabase &db, const QString &orgId, const QString &name, const QString &exceptId)
{
    sqlite::SqlStatement taken = db.prepare(
        "SELECT 1 FROM channels WHERE organization_id = ? AND lower(name) = lower(?) AND dm_key IS NULL AND id <> ?");
    taken.bindAll(orgId, name, exceptId);
    if (taken.next())
        throw ApiError(409, QStringLiteral("A channel named %1 already exists").arg(name));
}

// Stops at the first id that is not an organisation member and names it in the 422. An empty list
// passes.
void requireOrgMembers(AccessControl &access, const QString &orgId, const QStringList &userIds)
{
    for (const QString &userId : userIds) {
        if (!access.isOrgMember(orgId, userId))
            throw ApiError(422, QStringLiteral("%1 is not a member of this organization").arg(userId));
    }
}

} // namespace

// ctx, db and access are captured by reference in every handler, so the context and the objects it
// points to must outlive the router.
void ChannelRoutes::install(Router &router, ServerContext &ctx)
{
    ServerDatabase &db = *ctx.db;
    AccessControl &access = *ctx.access;

    // Lists the channels as RecordBuilder builds them for this caller. Only organisation
    // membership is required here.
    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/channels"), RouteAccess::Bearer,
               [&ctx, &access](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   access.requireOrgMember(orgId, request.userId);
                   return HttpReply::json(ctx.records->channelsOf(orgId, request.userId));
               });

    // Public channels of the organisation, so a member can find channels to join.
    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/channels/browse"), RouteAccess::Bearer,
               [&ctx, &access](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   access.requireOrgMember(orgId, request.userId);
                   return HttpReply::json(ctx.records->publicChannels(orgId, request.userId));
               });

    router.add("POST", QStringLiteral("/api/v1/organizations/{orgId}/channels"), RouteAccess::Bearer,
               [&ctx, &db, &access](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   // The creator needs the channel.create permission in the organisation;
                   // membership alone is not enough.
                   const OrgMembership me = access.requireOrgMember(orgId, request.userId);
                   if (!me.can(QStringLiteral("channel.create")))
                       throw ApiError(403, QStringLiteral("You may not create channels here"));
                   const QJsonObject body = request.jsonObject();
                   QString name = fields::requiredText(body, "name", CHANNEL_NAME_MAX);
                   // A leading '#' is stripped and the rest trimmed, so "# design" becomes
                   // "design" and "#" alone fails as empty.
                   if (name.startsWith(QLatin1Char('#')))
                       name = name.mid(1).trimmed();
                   if (name.isEmpty())
                       throw ApiError(422, QStringLiteral("name is required"));
                   // type defaults to "public" when the field is missing.
                   const QString type = body.value(QStringLiteral("type")).toString(QStringLiteral("public"));
                   if (type != QLatin1String("public") && type != QLatin1String("private"))
                       throw ApiError(422, QStringLiteral("type must be \"public\" or \"private\""));
                   const QString topic = fields::optionalText(body, "topic", TOPIC_MAX).value_or(QString());
                   const QString emoji = fields::optionalText(body, "icon_emoji", ICON_EMOJI_MAX).value_or(QString());
                   QStringList memberIds = fields::textList(body, "member_ids", CHANNEL_MEMBER_IDS_MAX);
                   // The creator is passed to createChannel separately, so the creator's id is
                   // removed from the chosen members.
                   memberIds.removeAll(request.userId);
                   requireOrgMembers(access, orgId, memberIds);
                   // Membership and name checks run before the transaction opens, so a refused
                   // request writes nothing.
                   requireUnusedName(db, orgId, name, QString());
                   sqlite::SqlTransaction tx(db.connection());
                   const QString channelId =
                       OrgService(ctx).createChannel(orgId, type, name, request.userId, memberIds, topic, emoji);
                   tx.commit();
                   return HttpReply::json(ctx.records->channel(channelId, request.userId), 201);
               });

    router.add(
        "POST", QStringLiteral("/api/v1/organizations/{orgId}/dms"), RouteAccess::Bearer,
        [&ctx, &db, &access](ApiRequest &request) {
            const QString orgId = request.param(QStringLiteral("orgId"));
            access.requireOrgMember(orgId, request.userId);
            const QJsonObject body = request.jsonObject();
            // Counted on the raw JSON array before the list is parsed, so an over-long list gets
            // this message with the limit. Up to 9 others means at most 10 people with the caller.
            if (body.value(QStringLiteral("member_ids")).toArray().size() > GROUP_DM_MAX)
                throw ApiError(422, QStringLiteral("A group conversation holds at most %1 others").arg(GROUP_DM_MAX));
            const QStringList memberIds = fields::textList(body, "member_ids", GROUP_DM_MAX);
            if (memberIds.isEmpty())
                throw ApiError(422, QStringLiteral("member_ids must name at least one person"));
            requireOrgMembers(access, orgId, memberIds);
            sqlite::SqlTransaction tx(db.connection());
            // openDirectConversation reports whether it made a new conversation. The reply is 201
            // for a new one and 200 when an existing one is returned.
            const auto [channelId, created] = OrgService(ctx).openDirectConversation(orgId, request.userId, memberIds);
            tx.commit();
            return HttpReply::json(ctx.records->channel(channelId, request.userId), created ? 201 : 200);
        });

    // Visibility suffices for reading a channel; membership is not required.
    router.add("GET", route(), RouteAccess::Bearer, [&ctx, &access](ApiRequest &request) {
        const ChannelAccess channel = access.requireVisibleChannel(
            request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
        return HttpReply::json(ctx.records->channel(channel.channelId, request.userId));
    });

    router.add("PATCH", route(), RouteAccess::Bearer, [&ctx, &db, &access](ApiRequest &request) {
        const QString orgId = request.param(QStringLiteral("orgId"));
        const ChannelAccess channel =
            access.requireChannelMember(orgId, request.param(QStringLiteral("channelId")), request.userId);
        if (!channel.canManage())
            throw ApiError(403, QStringLiteral("Only channel owners and admins may change the channel"));
        const QJsonObject body = request.jsonObject();
        // Each field is optional: a missing field leaves its column as it is.
        const auto name = fields::optionalText(body, "name", CHANNEL_NAME_MAX);
        const auto topic = fields::optionalText(body, "topic", TOPIC_MAX);
        const auto description = fields::optionalText(body, "description", DESCRIPTION_MAX);
        const auto emoji = fields::optionalText(body, "icon_emoji", ICON_EMOJI_MAX);
        // A name can't be cleared, and direct conversations can't be given one.
        if (name) {
            if (channel.isDirect())
                throw ApiError(422, QStringLiteral("Direct conversations have no name"));
            if (name->isEmpty())
                throw ApiError(422, QStringLiteral("name must not be empty"));
            requireUnusedName(db, orgId, *name, channel.channelId);
            db.exec("UPDATE channels SET name = ? WHERE id = ?", *name, channel.channelId);
        }
        // An empty text stores NULL, so sending "" clears the topic, description or icon. A
        // missing field skips its UPDATE.
        auto set = [&](const char *sql, const std::optional<QString> &value) {
            if (value)
                db.exec(sql, value->isEmpty() ? QVariant() : QVariant(*value), channel.channelId);
        };
        set("UPDATE channels SET topic = ? WHERE id = ?", topic);
        set("UPDATE channels SET description = ? WHERE id = ?", description);
        set("UPDATE channels SET icon_emoji = ? WHERE id = ?", emoji);
        return HttpReply::json(ctx.records->channel(channel.channelId, request.userId));
    });

    // Registers two routes that share one handler. archive is copied into each lambda and picks 1
    // or 0 for is_archived.
    for (const bool archive : {true, false}) {
        router.add(
            "POST", route(archive ? "/archive" : "/unarchive"), RouteAccess::Bearer,
            [&ctx, &db, &access, archive](ApiRequest &request) {
                const ChannelAccess channel = access.requireChannelMember(
                    request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
                // Direct conversations give the same 403 as a caller who may not manage the
                // channel.
                if (!channel.canManage() || channel.isDirect())
                    throw ApiError(403, QStringLiteral("Only channel owners and admins may archive the channel"));
                db.exec("UPDATE channels SET is_archived = ? WHERE id = ?", archive, channel.channelId);
                return HttpReply::json(ctx.records->channel(channel.channelId, request.userId));
            });
    }

    router.add("DELETE", route(), RouteAccess::Bearer, [&ctx, &db, &access](ApiRequest &request) {
        const ChannelAccess channel = access.requireChannelMember(
            request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
        // Direct conversations are checked first, so even a managing member gets the "leave
        // instead" answer.
        if (channel.isDirect())
            throw ApiError(403, QStringLiteral("Direct conversations can't be deleted; leave them instead"));
        if (!channel.canManage())
            throw ApiError(403, QStringLiteral("Only channel owners and admins may delete the channel"));
        // Stored file names are collected before the transaction. The files are removed only after
        // commit, so a failed delete leaves every file on disk.
        QStringList storedNames;
        sqlite::SqlStatement files = db.prepare(
            "SELECT a.stored_name FROM attachments a JOIN messages m ON m.id = a.message_id WHERE m.channel_id = ?");
        files.bindAll(channel.channelId);
        while (files.next())
            storedNames.append(files.text(0));
        sqlite::SqlTransaction tx(db.connection());
        // Notifications for the channel are deleted explicitly in the same transaction as the
        // channel row.
        db.exec("DELETE FROM notifications WHERE channel_id = ?", channel.channelId);
        db.exec("DELETE FROM channels WHERE id = ?", channel.channelId);
        tx.commit();
        for (const QString &name : storedNames)
            ctx.files->remove(name);
        return HttpReply::noContent();
    });

    router.add("POST", route("/read"), RouteAccess::Bearer, [&ctx, &db, &access](ApiRequest &request) {
        const ChannelAccess channel = access.requireChannelMember(
            request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
        const QJsonObject body = request.jsonObject();
        // Without message_id, the marker moves to the channel's newest message.
        const QString messageId = fields::optionalText(body, "message_id", 64).value_or(QString());
        qint64 seq = 0;
        // COALESCE makes the newest-message query return a row even for an empty channel (seq 0).
        // So the 404 below can only come from a message_id that is not in this channel.
        sqlite::SqlStatement mark = messageId.isEmpty()
                                        ? db.prepare("SELECT COALESCE(MAX(seq), 0) FROM messages WHERE channel_id = ?")
                                        : db.prepare("SELECT seq FROM messages WHERE channel_id = ? AND id = ?");
        if (messageId.isEmpty())
            mark.bindAll(channel.channelId);
        else
            mark.bindAll(channel.channelId, messageId);
        if (!mark.next())
            throw ApiError(404, QStringLiteral("Message not found in this channel"));
        // For example, with last_read_seq at 40 and a request for seq 25, the stored value stays
        // 40. A request for seq 52 raises it to 52.
        seq = mark.integer(0);
        // The marker only moves forward; reading an older page does not make newer messages unread.
        db.exec("UPDATE channel_members SET last_read_seq = MAX(last_read_seq, ?) WHERE channel_id = ? AND user_id = ?",
                seq, channel.channelId, request.userId);
        // Every unread notification of the caller in this channel is marked read with the current
        // time, whichever message was named.
        db.exec("UPDATE notifications SET read_at = ? WHERE user_id = ? AND channel_id = ? AND read_at IS NULL",
                ctx.clock->nowIso(), request.userId, channel.channelId);
        return HttpReply::noContent();
    });

    // Visibility suffices to list the members.
    router.add("GET", route("/members"), RouteAccess::Bearer, [&ctx, &access](ApiRequest &request) {
        const ChannelAccess channel = access.requireVisibleChannel(
            request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
        return HttpReply::json(ctx.records->channelMembers(channel.channelId));
    });

    router.add("POST", route("/members"), RouteAccess::Bearer, [&ctx, &access](ApiRequest &request) {
        const QString orgId = request.param(QStringLiteral("orgId"));
        // Only visibility is required here, not membership, so a person can join a channel they
        // can see by naming themselves.
        const ChannelAccess channel =
            access.requireVisibleChannel(orgId, request.param(QStringLiteral("channelId")), request.userId);
        const QJsonObject body = request.jsonObject();
        const QString userId = fields::requiredText(body, "user_id", 64);
        const QString role = fields::optionalText(body, "role", 16).value_or(QStringLiteral("member"));
        if (role != QLatin1String("member") && role != QLatin1String("admin") && role != QLatin1String("owner"))
            throw ApiError(422, QStringLiteral("role must be owner, admin or member"));
        if (channel.isDirect())
            throw ApiError(422, QStringLiteral("Direct conversations keep their members; start a new one instead"));
        // Checks run in this order: role text, direct conversation, archived, the caller's
        // membership, the right to give a role, then the target's organisation membership.
        if (channel.isArchived)
            throw ApiError(409, QStringLiteral("The channel is archived"));
        const bool self = userId == request.userId;
        // Joining a public channel is open to its organisation; adding others takes a member,
        // and choosing a role above member takes a channel owner or admin.
        if (!self && !channel.isMember)
            throw ApiError(403, QStringLiteral("Join the channel before adding people"));
        if (role != QLatin1String("member") && !channel.canManage())
            throw ApiError(403, QStringLiteral("Only channel owners and admins may give roles"));
        if (!access.isOrgMember(orgId, userId))
            throw ApiError(422, QStringLiteral("That person is not a member of this organization"));
        // addChannelMember reports whether a row was added. The reply is 201 for a new member and
        // 200 when the person was already in the channel.
        const bool added = OrgService(ctx).addChannelMember(channel.channelId, userId, role);
        return HttpReply::json(ctx.records->channelMember(channel.channelId, userId), added ? 201 : 200);
    });

    router.add("PATCH", route("/members/{userId}"), RouteAccess::Bearer, [&ctx, &db, &access](ApiRequest &request) {
        const ChannelAccess channel = access.requireChannelMember(
            request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
        const QString userId = request.param(QStringLiteral("userId"));
        // The target must already be in the channel; otherwise the reply is 404 before the body is
        // read.
        sqlite::SqlStatement target = db.prepare("SELECT 1 FROM channel_members WHERE channel_id = ? AND user_id = ?");
        target.bindAll(channel.channelId, userId);
        if (!target.next())
            throw ApiError(404, QStringLiteral("Not a member of this channel"));
        const QJsonObject body = request.jsonObject();
        const auto starred = fields::optionalBool(body, "is_starred");
        const auto muted = fields::optionalBool(body, "is_muted");
        const auto pref = fields::optionalText(body, "notification_pref", 16);
        const auto role = fields::optionalText(body, "role", 16);
        const bool self = userId == request.userId;
        // Star, mute and notification settings belong to the member themselves. Only role may be
        // set for someone else.
        if ((starred || muted || pref) && !self)
            throw ApiError(403, QStringLiteral("Only you can star, mute or set notifications for yourself"));
        if (pref && *pref != QLatin1String("all") && *pref != QLatin1String("mentions") &&
            *pref != QLatin1String("none"))
            throw ApiError(422, QStringLiteral("notification_pref must be all, mentions or none"));
        if (role) {
            if (*role != QLatin1String("member") && *role != QLatin1String("admin") && *role != QLatin1String("owner"))
                throw ApiError(422, QStringLiteral("role must be owner, admin or member"));
            // Changing a role needs the right to manage the channel, and this holds for one's own
            // role too.
            if (!channel.canManage())
                throw ApiError(403, QStringLiteral("Only channel owners and admins may change roles"));
        }
        // Each present field is written with its own UPDATE, and no transaction is opened, after
        // every check has passed.
        if (starred)
            db.exec("UPDATE channel_members SET is_starred = ? WHERE channel_id = ? AND user_id = ?", *starred,
                    channel.channelId, userId);
        if (muted)
            db.exec("UPDATE channel_members SET is_muted = ? WHERE channel_id = ? AND user_id = ?", *muted,
                    channel.channelId, userId);
        if (pref)
            db.exec("UPDATE channel_members SET notification_pref = ? WHERE channel_id = ? AND user_id = ?", *pref,
                    channel.channelId, userId);
        if (role)
            db.exec("UPDATE channel_members SET role = ? WHERE channel_id = ? AND user_id = ?", *role,
                    channel.channelId, userId);
        return HttpReply::json(ctx.records->channelMember(channel.channelId, userId));
    });

    router.add("DELETE", route("/members/{userId}"), RouteAccess::Bearer, [&db, &access](ApiRequest &request) {
        const ChannelAccess channel = access.requireChannelMember(
            request.param(QStringLiteral("orgId")), request.param(QStringLiteral("channelId")), request.userId);
        const QString userId = request.param(QStringLiteral("userId"));
        // A member may always remove themselves, even from a direct conversation. Removing anyone
        // else needs a non-direct channel and the right to manage it.
        if (userId != request.userId && channel.isDirect())
            throw ApiError(403, QStringLiteral("In a direct conversation you can only leave"));
        if (userId != request.userId && !channel.canManage())
            throw ApiError(403, QStringLiteral("Only channel owners and admins may remove people"));
        db.exec("DELETE FROM channel_members WHERE channel_id = ? AND user_id = ?", channel.channelId, userId);
        // No row deleted means the target was not a member, which gives a 404.
        if (db.changes() == 0)
            throw ApiError(404, QStringLiteral("Not a member of this channel"));
        return HttpReply::noContent();
    });
}

} // namespace vantu::server
