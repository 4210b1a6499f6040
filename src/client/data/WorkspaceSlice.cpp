/*
 * Holds the active organization and the last opened channel, both read from local storage at
 * construction. Each change is written back to storage, a signal is emitted only when a value
 * really changes, and the action is published when a bus is set.
 */
#include "data/WorkspaceSlice.h"

#include "config/ActionBus.h"
#include "config/LocalStorage.h"
#include "config/StorageKeys.h"

namespace vantu::data {

using namespace vantu::config;

WorkspaceSlice::WorkspaceSlice(LocalStorage &storage, ActionBus *bus, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_bus(bus)
    , m_activeOrgId(storage.value(QString::fromLatin1(keys::ACTIVE_ORG)))
    , m_lastChannelId(storage.value(QString::fromLatin1(keys::LAST_CHANNEL)))
{
}

void WorkspaceSlice::setActiveOrg(const QString &orgId)
{
    // An empty id removes both stored keys; a non-empty one stores the org and removes the stored
    // last channel.
    if (orgId.isEmpty())
        m_storage.removeItems({QString::fromLatin1(keys::ACTIVE_ORG), QString::fromLatin1(keys::LAST_CHANNEL)});
    else {
        m_storage.setItem(QString::fromLatin1(keys::ACTIVE_ORG), orgId);
        m_storage.removeItem(QString::fromLatin1(keys::LAST_CHANNEL));
    }
    const bool orgChanged = m_activeOrgId != orgId;
    // Checked before clearing, so the channel signal fires only if a channel had been set.
    const bool channelChanged = !m_lastChannelId.isEmpty();
    m_activeOrgId = orgId;
    m_lastChannelId.clear();
    if (orgChanged)
        emit activeOrgIdChanged();
    if (channelChanged)
        emit lastChannelIdChanged();
    if (m_bus)
        m_bus->publish({QStringLiteral("workspace/setActiveOrg"), orgId.isEmpty() ? QVariant() : QVariant(orgId)});
}

void WorkspaceSlice::setLastChannel(const QString &channelId)
{
    if (channelId.isEmpty())
        m_storage.removeItem(QString::fromLatin1(keys::LAST_CHANNEL));
    else
        m_storage.setItem(QString::fromLatin1(keys::LAST_CHANNEL), channelId);
    const bool changed = m_lastChannelId != channelId;
    m_lastChannelId = channelId;
    if (changed)
        emit lastChannelIdChanged();
    if (m_bus)
        m_bus->publish(
            {QStringLiteral("workspace/setLastChannel"), channelId.isEmpty() ? QVariant() : QVariant(channelId)});
}

QString WorkspaceSlice::effectiveOrganization(const QStringList &orgIds, const QString &activeOrgId)
{
    if (orgIds.isEmpty())
        return {};
    // Example: with orgIds a and b, an active id of c gives a, an active id of b gives b, and an
    // empty list gives an empty id.
    return orgIds.contains(activeOrgId) ? activeOrgId : orgIds.first();
}

} // namespace vantu::data
