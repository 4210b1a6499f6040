/*
 * Implements the channel dialogs' rules over the server's JSON member records. Every field is read
 * as a string, so a missing or non-string field compares as empty. Name normalisation feeds the
 * validity check. Lookups by user_id decide who manages a channel, and memberRowActions combines
 * manager status, ownership and self to choose each row's controls. The list filters keep their
 * input order.
 */
#include "ChannelDialogRules.h"

#include <QRegularExpression>

namespace vantu::ui::channeldialogs {

namespace {

// An absent key or a non-string value yields an empty string.
QString field(const QJsonObject &record, const char *name)
{
    return record.value(QLatin1String(name)).toString();
}

bool containsUser(const QJsonArray &members, const QString &userId)
{
    for (const QJsonValue &member : members) {
        if (field(member.toObject(), "user_id") == userId)
            return true;
    }
    return false;
}

} // namespace

QString normaliseChannelName(const QString &typed)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Worked example: "  My Team! " lower-cases to "  my team! ", its whitespace runs become
    // "-my-team!-", and the filter leaves "-my-team-", which isValidChannelName still rejects
    // because it starts with a hyphen.
    QString name = typed.toLower();
    name.replace(whitespace, QStringLiteral("-"));
    QString kept;
    kept.reserve(name.size());
    // Only ASCII letters, digits and hyphens survive, so "café" becomes "caf" because the accented
    // letter is dropped.
    for (const QChar c : std::as_const(name)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
            kept.append(c);
    }
    return kept;
}

bool isValidChannelName(const QString &name)
{
    // The empty string fails, as does a leading digit or hyphen: "1st" fails and "a-1" passes.
    static const QRegularExpression rule(QStringLiteral("^[a-z][a-z0-9-]*$"));
    return rule.match(name).hasMatch();
}

QJsonObject createChannelArgs(const NewChannel &channel)
{
    // member_ids is always present, as an empty array for a public channel. The topic counts as
    // empty after trimming, so a whitespace-only topic is left out.
    QJsonObject args{
        {QStringLiteral("orgId"), channel.orgId},
        {QStringLiteral("name"), channel.name.trimmed()},
        {QStringLiteral("type"), channel.makePrivate ? QStringLiteral("private") : QStringLiteral("public")},
        {QStringLiteral("member_ids"),
         channel.makePrivate ? QJsonArray::fromStringList(channel.selectedIds) : QJsonArray()}};
    if (!channel.topic.trimmed().isEmpty())
        args.insert(QStringLiteral("topic"), channel.topic.trimmed());
    if (!channel.iconEmoji.isEmpty())
        args.insert(QStringLiteral("icon_emoji"), channel.iconEmoji);
    return args;
}

bool isManager(const QJsonObject &member)
{
    const QString role = field(member, "role");
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

bool isDirectConversation(const QString &channelType)
{
    return channelType == QLatin1String("dm") || channelType == QLatin1String("group_dm");
}

bool managesChannel(const QJsonArray &members, const QString &userId, const QString &channelType)
{
    // An empty user id never matches, which also stops rows whose missing user_id reads as empty
    // from counting as a match.
    if (userId.isEmpty() || isDirectConversation(channelType))
        return false;
    // The first row with this user id decides; later rows with the same id are not looked at.
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        if (field(member, "user_id") == userId)
            return isManager(member);
    }
    return false;
}

QJsonObject channelOwner(const QJsonArray &members)
{
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        if (field(member, "role") == QLatin1String("owner"))
            return member;
    }
    return {};
}

MemberRowActions memberRowActions(const QJsonObject &member, const QJsonArray &members, const QString &selfId,
                                  const QString &channelType)
{
    MemberRowActions actions;
    const QString userId = field(member, "user_id");
    // With an empty selfId no row is self, so leave is never offered.
    const bool self = !selfId.isEmpty() && userId == selfId;
    if (isDirectConversation(channelType)) {
        actions.leave = self;
        return actions;
    }
    const bool manages = managesChannel(members, selfId, channelType);
    const QJsonObject owner = channelOwner(members);
    // Only the owner row that channelOwner returns, the first one, counts as the owner here.
    const bool isOwner = !owner.isEmpty() && field(owner, "user_id") == userId;
    actions.roleControl = manages && !isOwner && !self;
    // The badge shows only where the role control does not. For example, an admin viewing the
    // owner's row gets no role control, no remove, and a manager badge.
    actions.managerBadge = !actions.roleControl && isManager(member);
    actions.leave = self;
    // The owner keeps the channel: nobody is offered to remove them.
    actions.remove = manages && !self && !isOwner;
    return actions;
}

bool memberMatches(const QJsonObject &member, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    // An empty or whitespace-only search matches every member.
    if (needle.isEmpty())
        return true;
    return field(member, "full_name").toLower().contains(needle) || field(member, "email").toLower().contains(needle);
}

QJsonArray membersToAdd(const QJsonArray &orgMembers, const QJsonArray &channelMembers)
{
    QJsonArray result;
    for (const QJsonValue &value : orgMembers) {
        const QString userId = field(value.toObject(), "user_id");
        // Rows without a user_id are skipped, and each org member costs one linear scan of the
        // channel members.
        if (!userId.isEmpty() && !containsUser(channelMembers, userId))
            result.append(value);
    }
    return result;
}

QJsonArray otherOrgMembers(const QJsonArray &orgMembers, const QString &selfId)
{
    QJsonArray result;
    for (const QJsonValue &value : orgMembers) {
        const QString userId = field(value.toObject(), "user_id");
        // With an empty selfId every org member that has a user_id is kept.
        if (!userId.isEmpty() && userId != selfId)
            result.append(value);
    }
    return result;
}

} // namespace vantu::ui::channeldialogs
