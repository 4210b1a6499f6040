#pragma once

#include "AccessControl.h"

#include <QString>

namespace vantu::server {

struct ApiRequest;
struct ServerContext;

// What a channel-scoped route works on, resolved from its {orgId}/{channelId}/… placeholders
// with the access checks applied (ApiError 403/404 otherwise).
struct MessageTarget
{
    ChannelAccess channel;
    QString orgId;
    QString messageId;
    QString authorId;
    QString parentId;
};

// The route's channel; mustBeMember also refuses public channels the user has not joined.
ChannelAccess channelOf(ServerContext &ctx, const ApiRequest &request, bool mustBeMember);
// The route's {messageId} inside its channel.
MessageTarget messageOf(ServerContext &ctx, const ApiRequest &request, bool mustBeMember);

} // namespace vantu::server
