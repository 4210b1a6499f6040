#pragma once

#include "api/Query.h"
#include "api/QueryCache.h"

#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The signed-in user's permissions in an organisation (`getMyRole`), while `active`; empty while
// no role data has arrived or the request failed.
class OrganizationRole : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QStringList permissions READ permissions NOTIFY permissionsChanged)
    // The "invitation.create" permission: inviting people to the organisation.
    Q_PROPERTY(bool canInvite READ canInvite NOTIFY canInviteChanged)
public:
    explicit OrganizationRole(QObject *parent = nullptr);

    api::QueryCache *cache() const { return m_role.cache(); }
    void setCache(api::QueryCache *cache);
    // Without a cache of its own, asks the signed-in session's.
    void classBegin() override {}
    void componentComplete() override;
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    bool active() const { return m_active; }
    void setActive(bool active);
    QStringList permissions() const { return m_permissions; }
    bool canInvite() const { return m_canInvite; }

signals:
    void cacheChanged();
    void orgIdChanged();
    void activeChanged();
    void permissionsChanged();
    void canInviteChanged();

private:
    void update();

    api::Query m_role;
    QString m_orgId;
    bool m_active = false;
    QStringList m_permissions;
    bool m_canInvite = false;
};

} // namespace vantu::ui
