#include "SidebarRules.h"

#include <QCoreApplication>

namespace vantu::ui::sidebar {

namespace {

QString text(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

// A missing or malformed count reads as nothing unread.
int unreadCount(const QJsonObject &channel)
{
    return qMax(0, channel.value(QLatin1StringView("unread_count")).toInt());
}

} // namespace

bool isDirectConversation(const QJsonObject &channel)
{
    const QString type = text(channel, QLatin1StringView("type"));
    return type == QLatin1StringView("dm") || type == QLatin1StringView("group_dm");
}

bool isUnread(const QJsonObject &channel)
{
    return unreadCount(channel) > 0;
}

QString unreadPill(const QJsonObject &channel)
{
    const int count = unreadCount(channel);
    if (count == 0)
        return {};
    if (channel.value(QLatin1StringView("has_unread_mention")).toBool())
        return QStringLiteral("@");
    return count > UNREAD_PILL_MAX ? QStringLiteral("%1+").arg(UNREAD_PILL_MAX) : QString::number(count);
}

bool listedIn(Section section, const QJsonObject &channel)
{
    switch (section) {
    case Section::Starred:
        return channel.value(QLatin1StringView("is_starred")).toBool();
    case Section::Channels:
    case Section::DirectMessages:
        if (channel.value(QLatin1StringView("is_archived")).toBool())
            return false;
        const QString type = text(channel, QLatin1StringView("type"));
        if (section == Section::DirectMessages)
            return type == QLatin1StringView("dm") || type == QLatin1StringView("group_dm");
        return type == QLatin1StringView("public") || type == QLatin1StringView("private");
    }
    return false;
}

QString firstName(const QString &fullName)
{
    const QString trimmed = fullName.trimmed();
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    return space < 0 ? trimmed : trimmed.left(space);
}

DirectMessagePeople directMessagePeople(const QJsonArray &members, const QJsonObject &me)
{
    const QString myId = text(me, QLatin1StringView("id"));
    DirectMessagePeople people;
    for (const QJsonValue &member : members) {
        const QJsonObject record = member.toObject();
        if (!member.isObject() || text(record, QLatin1StringView("user_id")) == myId)
            continue;
        people.others.append(record);
    }

    if (people.others.isEmpty()) {
        const QString mine = firstName(text(me, QLatin1StringView("full_name")));
        people.text = QCoreApplication::translate("DirectMessagePeople", "%1 (you)")
                          .arg(mine.isEmpty() ? QCoreApplication::translate("DirectMessagePeople", "You") : mine);
        people.person = me;
        people.personUserId = myId;
        return people;
    }

    QStringList names;
    for (const QJsonObject &other : std::as_const(people.others)) {
        const QString first = firstName(text(other, QLatin1StringView("full_name")));
        names.append(first.isEmpty() ? text(other, QLatin1StringView("email")) : first);
    }
    people.text = names.join(QStringLiteral(", "));
    if (people.others.size() == 1) {
        people.person = people.others.constFirst();
        people.personUserId = text(people.person, QLatin1StringView("user_id"));
    }
    return people;
}

QStringList rolePermissions(const QJsonObject &role)
{
    QStringList keys;
    for (const QJsonValue &permission : role.value(QLatin1StringView("permissions")).toArray()) {
        const QJsonValue key = permission.toObject().value(QLatin1StringView("key"));
        if (key.isString())
            keys.append(key.toString());
    }
    return keys;
}

} // namespace vantu::ui::sidebar
