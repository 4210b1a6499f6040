/*
 * Drives the signed-in user's workspace from two cached queries. While active, the organisation
 * list is turned into a state, an effective organisation and, for that organisation, a
 * channel-list query whose answers become the loaded flag, the home channel and the channel list.
 * A change of active organisation in the workspace slice re-runs hydration and the evaluation.
 * evaluateOrganizations may itself set the active organisation and return early, relying on that
 * signal to bring it back. The chat socket exists only while the state is Ready with an
 * organisation and a user id, and its notifier is rebuilt whenever the router, desktop services or
 * settings change.
 */
#include "app/WorkspaceRuntime.h"

#include "api/NetworkStatus.h"
#include "api/OrganisationRules.h"
#include "api/Query.h"
#include "api/QueryCache.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "config/SettingsSlice.h"
#include "data/CacheHydration.h"
#include "data/OutboxRunner.h"
#include "data/WorkspaceSlice.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/MessageNotifications.h"
#include "realtime/OutboxRunnerAcknowledger.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeQueries.h"

namespace vantu::app {

namespace {
const QString ID = QStringLiteral("id");
}

WorkspaceRuntime::WorkspaceRuntime(const Parts &parts, QObject *parent)
    : QObject(parent)
    , m_userId(parts.userId)
    , m_cache(parts.cache)
    , m_hydration(parts.hydration)
    , m_database(parts.database)
    , m_outbox(parts.outbox)
    , m_presence(parts.presence)
    , m_workspace(parts.workspace)
    , m_accessToken(parts.accessToken)
    , m_wsBaseUrl(parts.wsBaseUrl)
    , m_network(parts.network)
    , m_router(parts.router)
    , m_desktop(parts.desktop)
{
    // Both steps guard themselves: while inactive, hydrate returns early and evaluateOrganizations
    // finds no organisation query, so this signal does nothing until setActive(true).
    connect(&m_workspace, &data::WorkspaceSlice::activeOrgIdChanged, this, [this] {
        hydrate();
        evaluateOrganizations();
    });
}

WorkspaceRuntime::~WorkspaceRuntime()
{
    // Leaving the workspace (sign-out, another user) closes the socket.
    m_chatSocket.reset();
}

// Only an existing socket is updated here; a socket created later by updateChatSocket reads
// m_router itself. The notifier is rebuilt because MessageNotifications receives the router in its
// Sources when constructed.
void WorkspaceRuntime::setRouter(config::Router *router)
{
    m_router = router;
    if (m_chatSocket) {
        m_chatSocket->setRouter(router);
        installMessageNotifier();
    }
}

void WorkspaceRuntime::setDesktop(config::DesktopServices *desktop)
{
    m_desktop = desktop;
    if (m_chatSocket)
        installMessageNotifier();
}

void WorkspaceRuntime::setNotificationSettings(config::SettingsSlice *settings)
{
    m_settings = settings;
    if (m_chatSocket)
        installMessageNotifier();
}

// The channel-list reader captures the cache pointer rather than this, and returns the cached
// listMyChannels data for the organisation it is asked about; the trailing empty braces leave the
// last Sources field defaulted.
void WorkspaceRuntime::installMessageNotifier()
{
    api::QueryCache *cache = &m_cache;
    // The socket drops its notifier before the old MessageNotifications is destroyed by the
    // assignment below, so it never holds a pointer to a deleted object.
    m_chatSocket->setMessageNotifier(nullptr);
    m_notifications = std::make_unique<realtime::MessageNotifications>(realtime::MessageNotifications::Sources{
        m_userId,
        m_settings,
        &m_workspace,
        [cache](const QString &orgId) {
            return cache->readQueryEntry(QStringLiteral("listMyChannels"), {{QStringLiteral("orgId"), orgId}}).data;
        },
        m_desktop,
        m_router,
        {}});
    m_chatSocket->setMessageNotifier(m_notifications.get());
}

void WorkspaceRuntime::setActive(bool active)
{
    if (active == isActive())
        return;
    // Teardown resets the socket before the acknowledger and realtime queries it was built on.
    // Clearing m_hydratedOrgId makes the next activation hydrate again, and evaluateChannels, now
    // without a channel query, publishes an unloaded flag, an empty home channel and a null list.
    if (!active) {
        m_chatSocket.reset();
        m_acknowledger.reset();
        m_realtimeQueries.reset();
        m_channels.reset();
        m_organizations.reset();
        m_hydratedOrgId.clear();
        emit chatSocketChanged();
        evaluateChannels();
        setState(State::Inactive);
        return;
    }
    // The state becomes Loading before hydrate() because isActive() is derived from the state, and
    // hydrate returns early while inactive.
    setState(State::Loading);
    m_organizations = std::make_unique<api::Query>(&m_cache, QStringLiteral("listOrganizations"), QJsonObject());
    connect(m_organizations.get(), &api::Query::stateChanged, this, &WorkspaceRuntime::evaluateOrganizations);
    hydrate();
    evaluateOrganizations();
}

// hydrate still needs an active workspace and an organisation; until both exist the flag just
// waits for the next activation or organisation change.
void WorkspaceRuntime::cacheOwnerConfirmed()
{
    m_ownerConfirmed = true;
    hydrate();
    // A list that failed while an earlier owner check had failed (and so had no offline answer)
    // may be in the cache database.
    if (m_organizations && m_organizations->isError())
        m_organizations->refetch();
}

void WorkspaceRuntime::addCreatedOrganization(const QJsonValue &organization)
{
    if (!organization.isObject())
        return;
    // The patch reports false and appends nothing when the cached result is not an array, for
    // example before the list has first loaded.
    m_cache.patchQueryResultInPlace(QStringLiteral("listOrganizations"), {}, [&organization](QJsonValue &list) {
        if (!list.isArray())
            return false;
        QJsonArray organizations = list.toArray();
        organizations.append(organization);
        list = organizations;
        return true;
    });
}

void WorkspaceRuntime::retry()
{
    if (m_organizations)
        m_organizations->refetch();
}

void WorkspaceRuntime::hydrate()
{
    // Hydration reads only what belongs to this user, so it waits for the owner check.
    const QString orgId = m_workspace.activeOrgId();
    // Example: with "a" already hydrated, a repeat call is skipped. Switching to "b" hydrates "b",
    // and switching back to "a" hydrates "a" again, because only the last id is remembered.
    if (!isActive() || !m_ownerConfirmed || orgId.isEmpty() || orgId == m_hydratedOrgId)
        return;
    m_hydratedOrgId = orgId;
    m_hydration.hydrateChannelList(orgId);
}

// m_sessionRefused is never cleared, so sessionRefused is emitted at most once for this runtime,
// even when both queries fail with 401.
void WorkspaceRuntime::checkRefusal(const api::Query *query)
{
    // The request layer answers 401 only once its refresh has failed and the tokens are gone.
    if (m_sessionRefused || !query || !query->isError() ||
        query->error().value(QStringLiteral("status")).toInt() != 401)
        return;
    m_sessionRefused = true;
    emit sessionRefused();
}

void WorkspaceRuntime::evaluateOrganizations()
{
    if (!m_organizations)
        return;
    checkRefusal(m_organizations.get());
    const QJsonArray list = m_organizations->data().toArray();
    QStringList ids;
    for (const QJsonValue &org : list)
        ids << org.toObject().value(ID).toString();

    // Loading wins even when stale ids exist. After that, a non-empty list is Ready even if a
    // refetch failed, so Offline means an error with no ids. A success with no ids is
    // NoOrganizations, and any other combination stays Loading.
    State next = State::Loading;
    if (m_organizations->isLoading())
        next = State::Loading;
    else if (!ids.isEmpty())
        next = State::Ready;
    else if (m_organizations->isError())
        next = State::Offline;
    else if (m_organizations->isSuccess())
        next = State::NoOrganizations;

    const QString effective = data::WorkspaceSlice::effectiveOrganization(ids, m_workspace.activeOrgId());
    // Returning here skips publishing the list, the state and the socket for the stale id; the
    // re-entered pass publishes them with the matching id.
    if (!effective.isEmpty() && effective != m_workspace.activeOrgId()) {
        m_workspace.setActiveOrg(effective); // re-enters through activeOrgIdChanged
        return;
    }

    if (list != m_organizationList) {
        m_organizationList = list;
        emit organizationsChanged();
    }
    // Stays empty when effective is empty or not in the list; with duplicate ids the last matching
    // record is kept.
    QJsonObject active;
    for (const QJsonValue &org : list) {
        if (org.toObject().value(ID).toString() == effective)
            active = org.toObject();
    }
    if (active != m_activeOrganization) {
        m_activeOrganization = active;
        emit activeOrganizationChanged();
    }
    // An existing channel query is retargeted with setJsonArgs rather than rebuilt, so its
    // connection stays in place. evaluateChannels runs at once so the home channel and list follow
    // orgIdChanged.
    if (effective != m_orgId) {
        m_orgId = effective;
        // The channel list is asked for only with an organisation to ask about.
        if (m_orgId.isEmpty()) {
            m_channels.reset();
        } else if (!m_channels) {
            m_channels = std::make_unique<api::Query>(&m_cache, QStringLiteral("listMyChannels"),
                                                      QJsonObject{{QStringLiteral("orgId"), m_orgId}});
            connect(m_channels.get(), &api::Query::stateChanged, this, &WorkspaceRuntime::evaluateChannels);
        } else {
            m_channels->setJsonArgs({{QStringLiteral("orgId"), m_orgId}});
        }
        emit orgIdChanged();
        evaluateChannels();
    }
    // The state is set before updateChatSocket because the socket is only kept while the state is
    // Ready.
    setState(next);
    updateChatSocket();
}

void WorkspaceRuntime::evaluateChannels()
{
    checkRefusal(m_channels.get());
    const QJsonValue channels = m_channels ? m_channels->data() : QJsonValue();
    const bool loaded = m_channels && !m_channels->isLoading() &&
                        (channels.isArray() || m_channels->isSuccess() || m_channels->isError());
    const QString home = m_channels ? homeChannelOf(channels) : QString();
    if (loaded != m_channelsLoaded) {
        m_channelsLoaded = loaded;
        emit channelsLoadedChanged();
    }
    if (home != m_homeChannelId) {
        m_homeChannelId = home;
        emit homeChannelIdChanged();
    }
    if (channels != m_channelList) {
        m_channelList = channels;
        emit channelsChanged();
    }
}

void WorkspaceRuntime::updateChatSocket()
{
    if (m_state != State::Ready || m_orgId.isEmpty() || m_userId.isEmpty()) {
        if (m_chatSocket) {
            m_chatSocket.reset();
            emit chatSocketChanged();
        }
        return;
    }
    if (!m_chatSocket) {
        m_realtimeQueries = std::make_unique<realtime::QueryCacheRealtimeQueries>(m_cache);
        m_acknowledger = std::make_unique<realtime::OutboxRunnerAcknowledger>(m_outbox);
        m_chatSocket = std::make_unique<realtime::ChatSocketProvider>(*m_realtimeQueries, m_presence, m_accessToken);
        m_chatSocket->setWsBaseUrl(m_wsBaseUrl);
        m_chatSocket->setNetworkStatus(m_network);
        m_chatSocket->setCacheDatabase(&m_database);
        m_chatSocket->setOutboxAcknowledger(m_acknowledger.get());
        m_chatSocket->setRouter(m_router);
        installMessageNotifier();
        connect(m_chatSocket.get(), &realtime::ChatSocketProvider::connectedChanged, this, [this] {
            if (m_chatSocket && m_chatSocket->connected())
                m_outbox.flushOutbox();
        });
        emit chatSocketChanged();
    }
    m_chatSocket->setIdentity(m_orgId, m_userId);
}

QString WorkspaceRuntime::homeChannelOf(const QJsonValue &channels)
{
    const QJsonArray sorted = api::sortChannelsByActivity(channels.toArray());
    return sorted.isEmpty() ? QString() : sorted.first().toObject().value(ID).toString();
}

void WorkspaceRuntime::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace vantu::app
