#pragma once

#include <QString>
#include <QStringList>

namespace vantu::server {

struct ServerContext;

// Creating organisations and channels and adding people to them, shared by the routes and
// the demo seeding. No access checks here: callers decide who may do what.
class OrgService
{
public:
    explicit OrgService(ServerContext &ctx)
        : m_ctx(ctx)
    {
    }

    // Creates the organisation with its roles, the owner's membership and #general.
    QString createOrganization(const QString &name, const QString &slug, const QString &ownerId);
    // Joins the user with the named role and into every public, unarchived channel.
    void addMember(const QString &orgId, const QString &userId, const QString &roleId);
    QString roleId(const QString &orgId, const QString &roleName) const;

    // A public channel starts with every organisation member; a private one with its creator
    // (owner) and memberIds.
    QString createChannel(const QString &orgId, const QString &type, const QString &name, const QString &creatorId,
                          const QStringList &memberIds, const QString &topic = {}, const QString &iconEmoji = {});
    // The direct conversation for exactly this member set, created when missing.
    // Returns the channel id and whether it was created.
    std::pair<QString, bool> openDirectConversation(const QString &orgId, const QString &creatorId,
                                                    const QStringList &otherIds);
    // Adds a channel member unless present; returns false when already a member.
    bool addChannelMember(const QString &channelId, const QString &userId, const QString &role);

    // URL-safe short name: lower case, runs of other characters become "-".
    static QString slugFor(const QString &name);

private:
    ServerContext &m_ctx;
};

} // namespace vantu::server
