/*
 * Resolves the channel and message named by a route's path placeholders, running the access checks
 * before any lookup. channelOf passes {orgId}, {channelId} and the caller's user id to the access
 * service. messageOf builds on it and then looks up {messageId} inside that channel.
 */
#include "RouteTargets.h"

#include "ApiError.h"
#include "ApiRequest.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

namespace vantu::server {

ChannelAccess channelOf(ServerContext &ctx, const ApiRequest &request, bool mustBeMember)
{
    const QString orgId = request.param(QStringLiteral("orgId"));
    const QString channelId = request.param(QStringLiteral("channelId"));
    return mustBeMember ? ctx.access->requireChannelMember(orgId, channelId, request.userId)
                        : ctx.access->requireVisibleChannel(orgId, channelId, request.userId);
}

MessageTarget messageOf(ServerContext &ctx, const ApiRequest &request, bool mustBeMember)
{
    MessageTarget target;
    target.channel = channelOf(ctx, request, mustBeMember);
    target.orgId = request.param(QStringLiteral("orgId"));
    sqlite::SqlStatement row =
        ctx.db->prepare("SELECT id, author_id, parent_message_id FROM messages WHERE id = ? AND channel_id = ?");
    row.bindAll(request.param(QStringLiteral("messageId")), target.channel.channelId);
    if (!row.next())
        throw ApiError(404, QStringLiteral("Message not found"));
    target.messageId = row.text(0);
    target.authorId = row.text(1);
    target.parentId = row.text(2);
    return target;
}

} // namespace vantu::server
