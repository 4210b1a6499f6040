#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The channel dialogs' rules as plain functions over the server's records: the channel name rule
// and its normalisation while typing, and what the signed-in user may do with each member.
namespace vantu::ui::channeldialogs {

// Lower-case, each whitespace run turned into "-", then everything but a-z, 0-9 and "-" dropped.
QString normaliseChannelName(const QString &typed);
// A lower-case letter, then lower-case letters, digits and hyphens.
bool isValidChannelName(const QString &name);

// What the create dialog fields become in `createChannel`'s arguments.
struct NewChannel
{
    QString orgId;
    QString name;
    bool makePrivate = false;
    QString topic;
    QStringList selectedIds;
    QString iconEmoji;
};
// The name and topic trimmed, the topic and emoji left out when empty, and the chosen members
// sent only for a private channel (the choice is kept while the switch is off, not sent).
QJsonObject createChannelArgs(const NewChannel &channel);

// "owner" and "admin" manage a channel.
bool isManager(const QJsonObject &member);
// "dm" and "group_dm": direct conversations, which have no managers whatever roles their rows hold.
bool isDirectConversation(const QString &channelType);
// Whether the member with this user id manages the channel; false when not a member and in a
// direct conversation.
bool managesChannel(const QJsonArray &members, const QString &userId, const QString &channelType);
// The first member with role "owner"; empty when there is none.
QJsonObject channelOwner(const QJsonArray &members);

// The controls a member's row offers the signed-in user.
struct MemberRowActions
{
    bool roleControl = false;
    bool managerBadge = false;
    bool leave = false;
    bool remove = false;
};
// In a direct conversation that is leaving one's own row, nothing else.
MemberRowActions memberRowActions(const QJsonObject &member, const QJsonArray &members, const QString &selfId,
                                  const QString &channelType);

// The trimmed, lower-cased search text within the member's full name or e-mail address.
bool memberMatches(const QJsonObject &member, const QString &search);
// Organisation members not in the channel, in organisation order.
QJsonArray membersToAdd(const QJsonArray &orgMembers, const QJsonArray &channelMembers);
// Organisation members other than the signed-in user, in organisation order.
QJsonArray otherOrgMembers(const QJsonArray &orgMembers, const QString &selfId);

} // namespace vantu::ui::channeldialogs
