/*
 * Answers whether a user may reach an organisation or channel by reading the membership tables,
 * and turns each negative answer into an ApiError. It raises 404 when the organisation or channel
 * does not exist, or lies in another organisation, and 403 when it exists but the user is not a
 * member. The channel checks run the organisation check first, so an outsider to the organisation
 * is refused before the channel is looked up. Role permissions are read from a JSON array stored
 * on the role row.
 */
#include "AccessControl.h"

#include "ApiError.h"
#include "ServerDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vantu::server {

QStringList AccessControl::permissionsForRole(const QString &roleName)
{
    // Any name other than owner or admin, including an empty or unknown one, gets only
    // channel.create. Admin differs from owner by lacking organization.delete and role.manage.
    if (roleName == QLatin1String("owner")) {
        return {QStringLiteral("organization.manage"), QStringLiteral("organization.delete"),
                QStringLiteral("member.manage"),       QStringLiteral("role.manage"),
                QStringLiteral("invitation.create"),   QStringLiteral("invitation.cancel"),
                QStringLiteral("channel.create"),      QStringLiteral("channel.manage")};
    }
    if (roleName == QLatin1String("admin")) {
        return {QStringLiteral("organization.manage"), QStringLiteral("member.manage"),
                QStringLiteral("invitation.create"),   QStringLiteral("invitation.cancel"),
                QStringLiteral("channel.create"),      QStringLiteral("channel.manage")};
    }
    return {QStringLiteral("channel.create")};
}

OrgMembership AccessControl::requireOrgMember(const QString &orgId, const QString &userId) const
{
    // Both joins are LEFT, so a row comes back whenever the organisation exists. A NULL member id
    // then separates "not a member" (403) from "no such organisation" (no row, 404).
    sqlite::SqlStatement row = m_db.prepare("SELECT o.id, m.id, r.id, r.name, r.permissions FROM organizations o "
                                            "LEFT JOIN org_members m ON m.organization_id = o.id AND m.user_id = ? "
                                            "LEFT JOIN roles r ON r.id = m.role_id WHERE o.id = ?");
    row.bindAll(userId, orgId);
    if (!row.next())
        throw ApiError(404, QStringLiteral("Organization not found"));
    if (row.isNull(1))
        throw ApiError(403, QStringLiteral("You are not a member of this organization"));
    OrgMembership membership{row.text(1), row.text(2), row.text(3), {}};
    // Text that is not a JSON array parses to an empty array, leaving the member with no
    // permissions.
    for (const QJsonValue &key : QJsonDocument::fromJson(row.text(4).toUtf8()).array())
        membership.permissions.append(key.toString());
    return membership;
}

bool AccessControl::isOrgMember(const QString &orgId, const QString &userId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT 1 FROM org_members WHERE organization_id = ? AND user_id = ?");
    row.bindAll(orgId, userId);
    return row.next();
}

ChannelAccess AccessControl::requireVisibleChannel(const QString &orgId, const QString &channelId,
                                                   const QString &userId) const
{
    ChannelAccess access;
    access.org = requireOrgMember(orgId, userId);
    // Filtering on organization_id as well means a channel id from another organisation reads as
    // not found.
    sqlite::SqlStatement row = m_db.prepare("SELECT c.type, c.name, c.is_archived, cm.role FROM channels c "
                                            "LEFT JOIN channel_members cm ON cm.channel_id = c.id AND cm.user_id = ? "
                                            "WHERE c.id = ? AND c.organization_id = ?");
    row.bindAll(userId, channelId, orgId);
    if (!row.next())
        throw ApiError(404, QStringLiteral("Channel not found"));
    access.channelId = channelId;
    access.type = row.text(0);
    access.name = row.text(1);
    access.isArchived = row.integer(2) != 0;
    access.isMember = !row.isNull(3);
    access.role = row.text(3);
    // Non-members pass only for public channels. Such a channel comes back with isMember false and
    // a null role, and requireChannelMember then refuses it.
    if (!access.isMember && access.type != QLatin1String("public"))
        throw ApiError(403, QStringLiteral("You are not a member of this channel"));
    return access;
}

ChannelAccess AccessControl::requireChannelMember(const QString &orgId, const QString &channelId,
                                                  const QString &userId) const
{
    ChannelAccess access = requireVisibleChannel(orgId, channelId, userId);
    if (!access.isMember)
        throw ApiError(403, QStringLiteral("Join the channel first"));
    return access;
}

QSet<QString> AccessControl::channelAudience(const QString &channelId) const
{
    QSet<QString> users;
    // ?1 appears in both halves, so the single value bound by bindAll serves both. UNION drops
    // duplicates, so an org member who also joined the public channel is listed once.
    sqlite::SqlStatement row =
        m_db.prepare("SELECT m.user_id FROM channels c JOIN org_members m ON m.organization_id = c.organization_id "
                     "WHERE c.id = ?1 AND c.type = 'public' "
                     "UNION SELECT cm.user_id FROM channel_members cm WHERE cm.channel_id = ?1");
    row.bindAll(channelId);
    while (row.next())
        users.insert(row.text(0));
    return users;
}

QStringList AccessControl::orgIdsOf(const QString &userId) const
{
    QStringList ids;
    sqlite::SqlStatement row = m_db.prepare("SELECT organization_id FROM org_members WHERE user_id = ?");
    row.bindAll(userId);
    while (row.next())
        ids.append(row.text(0));
    return ids;
}

} // namespace vantu::server
