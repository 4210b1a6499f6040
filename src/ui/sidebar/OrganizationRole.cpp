#include "OrganizationRole.h"

#include "AppContext.h"

#include "SidebarRules.h"

#include <QJsonObject>

namespace vantu::ui {

OrganizationRole::OrganizationRole(QObject *parent)
    : QObject(parent)
{
    connect(&m_role, &api::Query::cacheChanged, this, &OrganizationRole::cacheChanged);
    m_role.setEndpoint(QStringLiteral("getMyRole"));
    m_role.setSkip(true);
    connect(&m_role, &api::Query::dataChanged, this, &OrganizationRole::update);
    connect(&m_role, &api::Query::isSuccessChanged, this, &OrganizationRole::update);
}

void OrganizationRole::setCache(api::QueryCache *cache)
{
    m_role.setCache(cache);
}

void OrganizationRole::componentComplete()
{
    m_role.followCacheSource(AppContext::cacheSourceOf(this));
}

void OrganizationRole::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    m_role.setJsonArgs({{QStringLiteral("orgId"), orgId}});
    m_role.setSkip(!m_active || orgId.isEmpty());
    emit orgIdChanged();
    update();
}

void OrganizationRole::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_role.setSkip(!active || m_orgId.isEmpty());
    emit activeChanged();
    update();
}

void OrganizationRole::update()
{
    // The data kept from an earlier organisation or an earlier answer does not count.
    const bool current = m_active && m_role.isSuccess();
    const QStringList permissions = current ? sidebar::rolePermissions(m_role.data().toObject()) : QStringList();
    if (permissions == m_permissions)
        return;
    m_permissions = permissions;
    emit permissionsChanged();
    const bool canInvite = permissions.contains(QStringLiteral("invitation.create"));
    if (canInvite != m_canInvite) {
        m_canInvite = canInvite;
        emit canInviteChanged();
    }
}

} // namespace vantu::ui
