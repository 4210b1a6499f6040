/*
 * Writes organisations, roles, memberships and channels straight to the database through the
 * shared server context, with no transaction of its own and no permission checks, so callers wrap
 * multi-step calls in a transaction. Organisation and channel memberships are both inserted with
 * ON CONFLICT DO NOTHING, which makes every add idempotent: repeating an add leaves the first row,
 * role included, unchanged. addChannelMember is the common step beneath organisation joins,
 * channel creation and direct conversations.
 */
#include "OrgService.h"

#include "AccessControl.h"
#include "Clock.h"
#include "Secrets.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace vantu::server {

// Example: "  Acme & Co. " trims and lowers to "acme & co.". The run " & " and the trailing "."
// each become one "-", giving "acme-co-", and the trailing hyphen is then chopped to leave
// "acme-co". Characters outside a-z and 0-9, accented letters included, count as separators, so a
// name made only of them yields "".
QString OrgService::slugFor(const QString &name)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString slug = name.trimmed().toLower();
    slug.replace(others, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

QString OrgService::createOrganization(const QString &name, const QString &slug, const QString &ownerId)
{
    ServerDatabase &db = *m_ctx.db;
    const QString orgId = secrets::newId();
    db.exec("INSERT INTO organizations(id, name, slug, created_at) VALUES (?, ?, ?, ?)", orgId, name, slug,
            m_ctx.clock->nowIso());
    // Each organisation gets its own three roles, and each role stores its permission keys as
    // compact JSON array text, which the roles route decodes.
    for (const QString &role : {QStringLiteral("owner"), QStringLiteral("admin"), QStringLiteral("member")}) {
        const QJsonArray permissions = QJsonArray::fromStringList(AccessControl::permissionsForRole(role));
        db.exec("INSERT INTO roles(id, organization_id, name, permissions) VALUES (?, ?, ?, ?)", secrets::newId(),
                orgId, role, QString::fromUtf8(QJsonDocument(permissions).toJson(QJsonDocument::Compact)));
    }
    // The owner joins before #general exists, so addMember finds no public channel yet;
    // createChannel then adds the owner as that channel's owner.
    addMember(orgId, ownerId, roleId(orgId, QStringLiteral("owner")));
    // The member list is empty because a public channel takes its members from org_members.
    createChannel(orgId, QStringLiteral("public"), QStringLiteral("general"), ownerId, {},
                  QStringLiteral("Company-wide announcements and conversation"));
    return orgId;
}

// Returns an empty string when the organisation has no role of that name.
QString OrgService::roleId(const QString &orgId, const QString &roleName) const
{
    sqlite::SqlStatement row = m_ctx.db->prepare("SELECT id FROM roles WHERE organization_id = ? AND name = ?");
    row.bindAll(orgId, roleName);
    return row.next() ? row.text(0) : QString();
}

void OrgService::addMember(const QString &orgId, const QString &userId, const QString &roleId)
{
    ServerDatabase &db = *m_ctx.db;
    // An existing membership is left as it is, role included, yet the channel pass below still
    // runs and adds the user to any public channel they are missing from.
    db.exec("INSERT INTO org_members(id, organization_id, user_id, role_id, joined_at) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT(organization_id, user_id) DO NOTHING",
            secrets::newId(), orgId, userId, roleId, m_ctx.clock->nowIso());
    sqlite::SqlStatement channels =
        db.prepare("SELECT id FROM channels WHERE organization_id = ? AND type = 'public' AND is_archived = 0");
    channels.bindAll(orgId);
    while (channels.next())
        addChannelMember(channels.text(0), userId, QStringLiteral("member"));
}

bool OrgService::addChannelMember(const QString &channelId, const QString &userId, const QString &role)
{
    // In the insert below, the five plain ? placeholders take parameters 1 to 5, and ?2 reuses the
    // second one, the channel id. The subquery therefore sets last_read_seq to the channel's
    // highest seq, or to 0 for a channel with no messages.
    ServerDatabase &db = *m_ctx.db;
    // A new member starts with everything already in the channel read.
    db.exec("INSERT INTO channel_members(id, channel_id, user_id, role, joined_at, last_read_seq) "
            "VALUES (?, ?, ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) FROM messages WHERE channel_id = ?2)) "
            "ON CONFLICT(channel_id, user_id) DO NOTHING",
            secrets::newId(), channelId, userId, role, m_ctx.clock->nowIso());
    // changes() counts only the rows of this insert, so it is 0 when the conflict clause skipped
    // the row.
    return db.changes() > 0;
}

QString OrgService::createChannel(const QString &orgId, const QString &type, const QString &name,
                                  const QString &creatorId, const QStringList &memberIds, const QString &topic,
                                  const QString &iconEmoji)
{
    ServerDatabase &db = *m_ctx.db;
    const QString channelId = secrets::newId();
    // An empty topic or icon is stored as NULL rather than as an empty string.
    db.exec("INSERT INTO channels(id, organization_id, type, name, topic, icon_emoji, created_by, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            channelId, orgId, type, name, topic.isEmpty() ? QVariant() : QVariant(topic),
            iconEmoji.isEmpty() ? QVariant() : QVariant(iconEmoji), creatorId, m_ctx.clock->nowIso());
    // The creator is added first, as owner, so when the public pass reaches them again the
    // conflict clause keeps the owner role.
    addChannelMember(channelId, creatorId, QStringLiteral("owner"));
    if (type == QLatin1String("public")) {
        sqlite::SqlStatement members = db.prepare("SELECT user_id FROM org_members WHERE organization_id = ?");
        members.bindAll(orgId);
        while (members.next())
            addChannelMember(channelId, members.text(0), QStringLiteral("member"));
    } else {
        // For types other than public, only the listed ids are added; the creator does not need to
        // appear in memberIds.
        for (const QString &userId : memberIds)
            addChannelMember(channelId, userId, QStringLiteral("member"));
    }
    return channelId;
}

std::pair<QString, bool> OrgService::openDirectConversation(const QString &orgId, const QString &creatorId,
                                                            const QStringList &otherIds)
{
    // A conversation is identified by the set of participants including the creator, sorted and
    // comma-joined: creator "b" with others ["c","a"] gives the key "a,b,c". The same set in any
    // order, opened by any of its members, maps to the same key.
    QStringList everyone = otherIds;
    if (!everyone.contains(creatorId))
        everyone.append(creatorId);
    std::sort(everyone.begin(), everyone.end());
    const QString key = everyone.join(QLatin1Char(','));

    ServerDatabase &db = *m_ctx.db;
    sqlite::SqlStatement existing = db.prepare("SELECT id FROM channels WHERE organization_id = ? AND dm_key = ?");
    existing.bindAll(orgId, key);
    if (existing.next()) {
        // Whoever left comes back: reopening always gives a conversation every one of them can use.
        const QString channelId = existing.text(0);
        // Re-adding every participant does nothing for those still present and restores anyone who
        // left.
        for (const QString &userId : std::as_const(everyone))
            addChannelMember(channelId, userId, QStringLiteral("member"));
        return {channelId, false};
    }

    const QString channelId = secrets::newId();
    // Two participants make a "dm" and three or more a "group_dm"; the count includes the creator.
    const QString type = everyone.size() > 2 ? QStringLiteral("group_dm") : QStringLiteral("dm");
    db.exec("INSERT INTO channels(id, organization_id, type, dm_key, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?)",
            channelId, orgId, type, key, creatorId, m_ctx.clock->nowIso());
    for (const QString &userId : everyone)
        addChannelMember(channelId, userId, QStringLiteral("member"));
    return {channelId, true};
}

} // namespace vantu::server
