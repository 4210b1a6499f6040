#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace vantu::server {

class ServerDatabase;

// The requester's standing in an organisation.
struct OrgMembership
{
    QString memberId;
    QString roleId;
    QString roleName;
    QStringList permissions;
    bool can(const QString &permission) const { return permissions.contains(permission); }
    bool isAdmin() const { return roleName == QLatin1String("owner") || roleName == QLatin1String("admin"); }
};

// The requester's standing in a channel.
struct ChannelAccess
{
    QString channelId;
    QString type;
    QString name;
    bool isArchived = false;
    bool isMember = false;
    QString role; // channel role when a member
    OrgMembership org;
    bool isDirect() const { return type == QLatin1String("dm") || type == QLatin1String("group_dm"); }
    // Direct conversations have no managers, whatever role a member row holds: nobody there may
    // remove, promote or delete for the others.
    bool canManage() const
    {
        return !isDirect() && (role == QLatin1String("owner") || role == QLatin1String("admin") || org.isAdmin());
    }
};

// Membership and role checks shared by every organisation route. The require* calls throw
// ApiError (404 for what does not exist, 403 for what the requester may not reach).
class AccessControl
{
public:
    explicit AccessControl(ServerDatabase &db)
        : m_db(db)
    {
    }

    OrgMembership requireOrgMember(const QString &orgId, const QString &userId) const;
    bool isOrgMember(const QString &orgId, const QString &userId) const;
    // Visible: public channels to every organisation member, others to their members.
    ChannelAccess requireVisibleChannel(const QString &orgId, const QString &channelId, const QString &userId) const;
    // As above, and the requester must be a member (posting, reacting, pinning).
    ChannelAccess requireChannelMember(const QString &orgId, const QString &channelId, const QString &userId) const;

    // Who may see a channel's events: every org member for a public channel, else the members.
    QSet<QString> channelAudience(const QString &channelId) const;
    QStringList orgIdsOf(const QString &userId) const;

    static QStringList permissionsForRole(const QString &roleName);

private:
    ServerDatabase &m_db;
};

} // namespace vantu::server
