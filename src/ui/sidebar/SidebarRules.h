#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the sidebar shows for the organisation's channel list, as plain rules over the server's
// records: which section lists a channel, the unread pill, and how a direct conversation is named.
namespace vantu::ui::sidebar {

enum class Section { Starred, Channels, DirectMessages };

// Pills show the exact count up to this, "99+" above it.
inline constexpr int UNREAD_PILL_MAX = 99;

// "dm" and "group_dm" conversations; everything else is drawn as a channel.
bool isDirectConversation(const QJsonObject &channel);
bool isUnread(const QJsonObject &channel);
// "@" for an unread mention, else the count ("99+" above 99); empty when nothing is unread, even
// with a mention flag.
QString unreadPill(const QJsonObject &channel);

// Whether the section lists the channel. Starred: every starred channel, archived ones included;
// the other two: the unarchived channels of their kind, starred or not.
bool listedIn(Section section, const QJsonObject &channel);

// The part of a full name before its first space (surrounding spaces ignored).
QString firstName(const QString &fullName);

// Whom a direct conversation is with, seen by the signed-in user.
struct DirectMessagePeople
{
    // "Ann, Bo"; "Ada (you)" for a conversation with oneself.
    QString text;
    // The members other than the signed-in user, in member-list order.
    QList<QJsonObject> others;
    // The one person the picture and status show: the single other member, or the signed-in user
    // in a conversation with oneself. Empty for a group of two or more others.
    QJsonObject person;
    QString personUserId;

    bool showsOnePerson() const { return others.size() <= 1; }
};

// `members`: the conversation's member records (user_id, full_name, email, image); `me`: the
// signed-in user's record (id, full_name, email, image). Records that are not objects are skipped.
DirectMessagePeople directMessagePeople(const QJsonArray &members, const QJsonObject &me);

// The keys of a role record's permissions, in its order.
QStringList rolePermissions(const QJsonObject &role);

} // namespace vantu::ui::sidebar
