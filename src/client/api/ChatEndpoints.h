// The endpoint catalogues of the query cache, and the endpoints' names and the arguments callers
// build for them, written once: the catalogues register under these names, and queries, mutations,
// cache patches, the cache database and the chat socket name the same entries with them.
#pragma once

#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>

#include <functional>

namespace vantu::api {

class QueryCache;

// The signed-in user's id, read when an endpoint needs it (star and mute patch only themselves).
using MyUserId = std::function<QString()>;

// Sign-in, the user, notifications, organisations, members, presence, roles and invitations.
void addIdentityEndpoints(QueryCache &cache);
// Channels, members, messages, threads, reactions, pins, attachments, search and code sessions.
void addMessagingEndpoints(QueryCache &cache, MyUserId myUserId);
// Both catalogues.
void addChatEndpoints(QueryCache &cache, MyUserId myUserId);

} // namespace vantu::api

namespace vantu::api::endpoints {

// Sign-in and the user.
inline constexpr QLatin1StringView SEND_LOGIN_OTP{"sendLoginOtp"};
inline constexpr QLatin1StringView VERIFY_LOGIN_OTP{"verifyLoginOtp"};
inline constexpr QLatin1StringView GET_ME{"getMe"};
inline constexpr QLatin1StringView UPDATE_ME{"updateMe"};
inline constexpr QLatin1StringView UPLOAD_AVATAR{"uploadAvatar"};
inline constexpr QLatin1StringView GET_MY_PRESENCE_STATUS{"getMyPresenceStatus"};
inline constexpr QLatin1StringView SET_MY_PRESENCE_STATUS{"setMyPresenceStatus"};
inline constexpr QLatin1StringView GET_VAPID_PUBLIC_KEY{"getVapidPublicKey"};
inline constexpr QLatin1StringView SUBSCRIBE_PUSH{"subscribePush"};
inline constexpr QLatin1StringView UNSUBSCRIBE_PUSH{"unsubscribePush"};

// Notifications.
inline constexpr QLatin1StringView LIST_NOTIFICATIONS{"listNotifications"};
inline constexpr QLatin1StringView MARK_NOTIFICATION_READ{"markNotificationRead"};
inline constexpr QLatin1StringView MARK_ALL_NOTIFICATIONS_READ{"markAllNotificationsRead"};

// Organisations, members, presence, roles and invitations.
inline constexpr QLatin1StringView LIST_ORGANIZATIONS{"listOrganizations"};
inline constexpr QLatin1StringView CREATE_ORGANIZATION{"createOrganization"};
inline constexpr QLatin1StringView ACCEPT_INVITATION{"acceptInvitation"};
inline constexpr QLatin1StringView LIST_ORG_MEMBERS{"listOrgMembers"};
inline constexpr QLatin1StringView LIST_ONLINE_MEMBERS{"listOnlineMembers"};
inline constexpr QLatin1StringView LIST_PRESENCE_STATUSES{"listPresenceStatuses"};
inline constexpr QLatin1StringView GET_MY_ROLE{"getMyRole"};
inline constexpr QLatin1StringView LIST_ROLES{"listRoles"};
inline constexpr QLatin1StringView LIST_INVITATIONS{"listInvitations"};
inline constexpr QLatin1StringView CREATE_INVITATION{"createInvitation"};
inline constexpr QLatin1StringView CANCEL_INVITATION{"cancelInvitation"};

// Channels and their members.
inline constexpr QLatin1StringView LIST_MY_CHANNELS{"listMyChannels"};
inline constexpr QLatin1StringView BROWSE_PUBLIC_CHANNELS{"browsePublicChannels"};
inline constexpr QLatin1StringView GET_CHANNEL{"getChannel"};
inline constexpr QLatin1StringView CREATE_CHANNEL{"createChannel"};
inline constexpr QLatin1StringView UPLOAD_CHANNEL_ICON{"uploadChannelIcon"};
inline constexpr QLatin1StringView UPDATE_CHANNEL{"updateChannel"};
inline constexpr QLatin1StringView ARCHIVE_CHANNEL{"archiveChannel"};
inline constexpr QLatin1StringView UNARCHIVE_CHANNEL{"unarchiveChannel"};
inline constexpr QLatin1StringView DELETE_CHANNEL{"deleteChannel"};
inline constexpr QLatin1StringView CREATE_DM{"createDM"};
inline constexpr QLatin1StringView MARK_CHANNEL_READ{"markChannelRead"};
inline constexpr QLatin1StringView LIST_CHANNEL_MEMBERS{"listChannelMembers"};
inline constexpr QLatin1StringView ADD_CHANNEL_MEMBER{"addChannelMember"};
inline constexpr QLatin1StringView UPDATE_CHANNEL_MEMBER{"updateChannelMember"};
inline constexpr QLatin1StringView REMOVE_CHANNEL_MEMBER{"removeChannelMember"};

// Messages, threads, pins, reactions and attachments.
inline constexpr QLatin1StringView LIST_MESSAGES{"listMessages"};
inline constexpr QLatin1StringView GET_THREAD{"getThread"};
inline constexpr QLatin1StringView LIST_PINNED_MESSAGES{"listPinnedMessages"};
inline constexpr QLatin1StringView LIST_ALL_PINNED_MESSAGES{"listAllPinnedMessages"};
inline constexpr QLatin1StringView LIST_SENT_MESSAGES{"listSentMessages"};
inline constexpr QLatin1StringView SEARCH_MESSAGES{"searchMessages"};
inline constexpr QLatin1StringView SEND_MESSAGE{"sendMessage"};
inline constexpr QLatin1StringView EDIT_MESSAGE{"editMessage"};
inline constexpr QLatin1StringView DELETE_MESSAGE{"deleteMessage"};
inline constexpr QLatin1StringView PIN_MESSAGE{"pinMessage"};
inline constexpr QLatin1StringView UNPIN_MESSAGE{"unpinMessage"};
inline constexpr QLatin1StringView ADD_REACTION{"addReaction"};
inline constexpr QLatin1StringView REMOVE_REACTION{"removeReaction"};
inline constexpr QLatin1StringView DELETE_ATTACHMENT{"deleteAttachment"};

// Code sessions.
inline constexpr QLatin1StringView CREATE_CODE_SESSION{"createCodeSession"};
inline constexpr QLatin1StringView LIST_CODE_SESSIONS{"listCodeSessions"};
inline constexpr QLatin1StringView GET_CODE_SESSION{"getCodeSession"};
inline constexpr QLatin1StringView UPDATE_CODE_SESSION{"updateCodeSession"};
inline constexpr QLatin1StringView DELETE_CODE_SESSION{"deleteCodeSession"};

// The arguments of an organisation's lists (channels, members, roles…).
inline QJsonObject orgArgs(const QString &orgId)
{
    return {{QStringLiteral("orgId"), orgId}};
}

// The arguments of a channel and its lists (the channel, its messages, its members).
inline QJsonObject channelArgs(const QString &orgId, const QString &channelId)
{
    return {{QStringLiteral("orgId"), orgId}, {QStringLiteral("channelId"), channelId}};
}

// The arguments of one message, and of the thread under a first message (getThread).
inline QJsonObject messageArgs(const QString &orgId, const QString &channelId, const QString &messageId)
{
    return {{QStringLiteral("orgId"), orgId},
            {QStringLiteral("channelId"), channelId},
            {QStringLiteral("messageId"), messageId}};
}

} // namespace vantu::api::endpoints
