/*
 * Drives the workspace from the store's workspace and auth slices and two cached queries. rebuild
 * creates the organisation and channel-list queries for a core. evaluateOrganizations turns the
 * organisation list into a state and an effective organisation, points the channel query at it,
 * starts the cache preparation for that user and organisation, and brings the chat socket up or
 * down. The channel list feeds the unread total and the desktop badge.
 */
#include "WorkspaceController.h"

#include "BadgeOverlay.h"

#include "api/Query.h"
#include "api/QueryCache.h"
#include "config/DesktopServices.h"
#include "config/Router.h"
#include "data/CacheDatabase.h"
#include "data/CacheHydration.h"
#include "data/ClientCore.h"
#include "data/OutboxRunner.h"
#include "data/Store.h"
#include "data/WorkspaceSlice.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/OutboxRunnerAcknowledger.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeQueries.h"
#include "session/AuthSlice.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantu::ui {

WorkspaceController::WorkspaceController(QObject *parent)
    : QObject(parent)
{
}

WorkspaceController::~WorkspaceController()
{
    // Leaving the workspace (sign-out, onboarding) takes the badge away and closes the socket.
    m_chatSocket.reset();
    // m_badgeLast starts at -1, so even a controller that never showed a badge pushes a count of 0
    // and no overlay to the desktop, if one is set.
    setBadge(0);
}

QObject *WorkspaceController::router() const
{
    return m_router;
}

void WorkspaceController::setRouter(QObject *router)
{
    // An object that is not a Router gives null. A live socket follows the new router, and
    // coreChanged also notifies the router property.
    m_router = qobject_cast<config::Router *>(router);
    if (m_chatSocket)
        m_chatSocket->setRouter(m_router);
    emit coreChanged();
}

QObject *WorkspaceController::chatSocket() const
{
    return m_chatSocket.get();
}

void WorkspaceController::updateChatSocket()
{
    auto *presence = m_core ? qobject_cast<realtime::PresenceSlice *>(m_core->store().presence()) : nullptr;
    const QString userId = m_core ? m_core->store().myUserId() : QString();
    // If any of these is missing, the socket is torn down; in any state other than "ready", such
    // as "offline", no socket is kept.
    if (!presence || m_state != QLatin1String("ready") || m_orgId.isEmpty() || userId.isEmpty()) {
        if (m_chatSocket) {
            m_chatSocket.reset();
            emit chatSocketChanged();
        }
        return;
    }
    if (!m_chatSocket) {
        data::ClientCore &core = *m_core;
        // These two are built before the socket that is handed them. They are declared before it,
        // so the socket is destroyed first.
        m_realtimeQueries = std::make_unique<realtime::QueryCacheRealtimeQueries>(core.queryCache());
        m_acknowledger = std::make_unique<realtime::OutboxRunnerAcknowledger>(core.outbox());
        QPointer<data::ClientCore> guard = m_core;
        m_chatSocket = std::make_unique<realtime::ChatSocketProvider>(
            *m_realtimeQueries, *presence, [guard] { return guard ? guard->tokens().accessToken() : QString(); });
        m_chatSocket->setCacheDatabase(&core.cacheDatabase());
        m_chatSocket->setOutboxAcknowledger(m_acknowledger.get());
        m_chatSocket->setRouter(m_router);
        // Each time the socket connects, the outbox is flushed, so messages queued while
        // disconnected go out.
        connect(m_chatSocket.get(), &realtime::ChatSocketProvider::connectedChanged, this, [this] {
            if (m_core && m_chatSocket && m_chatSocket->connected())
                m_core->outbox().flushOutbox();
        });
        emit chatSocketChanged();
    }
    // This runs on every evaluation, so an existing socket follows a change of organisation or
    // user.
    m_chatSocket->setIdentity(m_orgId, userId);
}

QObject *WorkspaceController::core() const
{
    return m_core;
}
QObject *WorkspaceController::desktop() const
{
    return m_desktop;
}

void WorkspaceController::setCore(QObject *core)
{
    auto *typed = qobject_cast<data::ClientCore *>(core);
    if (typed == m_core)
        return;
    // A previous core's slices must not drive this controller any more.
    if (m_core) {
        m_core->store().workspace().disconnect(this);
        m_core->store().auth().disconnect(this);
    }
    m_core = typed;
    // Clearing the key makes the owner check and hydration run again for the new core, even for
    // the same user and organisation.
    m_preparedFor.clear();
    rebuild();
    emit coreChanged();
}

void WorkspaceController::setDesktop(QObject *desktop)
{
    m_desktop = qobject_cast<config::DesktopServices *>(desktop);
    emit coreChanged();
}

void WorkspaceController::rebuild()
{
    m_chatSocket.reset();
    m_organizations.reset();
    m_channels.reset();
    if (!m_core)
        return;
    auto *cache = &m_core->queryCache();
    m_organizations = std::make_unique<api::Query>(cache, QStringLiteral("listOrganizations"), QJsonObject());
    m_channels = std::make_unique<api::Query>(cache, QStringLiteral("listMyChannels"), QJsonObject());
    // The channel list stays skipped until evaluateOrganizations has an organisation to give it.
    m_channels->setSkip(true);
    connect(m_organizations.get(), &api::Query::stateChanged, this, &WorkspaceController::evaluateOrganizations);
    connect(m_channels.get(), &api::Query::stateChanged, this, &WorkspaceController::evaluateBadge);
    auto &store = m_core->store();
    connect(&store.workspace(), &data::WorkspaceSlice::activeOrgIdChanged, this,
            &WorkspaceController::evaluateOrganizations);
    connect(&store.auth(), &session::AuthSlice::userChanged, this, [this] {
        prepareCache();
        updateChatSocket();
    });
    evaluateOrganizations();
}

QJsonValue WorkspaceController::organizations() const
{
    return m_organizations ? m_organizations->data() : QJsonValue();
}

QJsonValue WorkspaceController::activeOrganization() const
{
    // When no organisation in the list has the current id, the result is an undefined value.
    for (const QJsonValue &org : organizations().toArray()) {
        if (org.toObject().value(QLatin1String("id")).toString() == m_orgId)
            return org;
    }
    return {};
}

void WorkspaceController::evaluateOrganizations()
{
    if (!m_core || !m_organizations)
        return;
    auto &workspace = m_core->store().workspace();
    QStringList ids;
    for (const QJsonValue &org : m_organizations->data().toArray())
        ids << org.toObject().value(QLatin1String("id")).toString();

    QString next;
    // Loading is checked first. A non-empty list gives "ready" even after an error, so a stored
    // list keeps the workspace shown. An error with no ids gives "offline", a success with none
    // gives "onboarding", and anything else, such as a query not yet run, gives "loading".
    if (m_organizations->isLoading())
        next = QStringLiteral("loading");
    else if (!ids.isEmpty())
        next = QStringLiteral("ready");
    else if (m_organizations->isError())
        next = QStringLiteral("offline");
    else if (m_organizations->isSuccess())
        next = QStringLiteral("onboarding");
    else
        next = QStringLiteral("loading");

    const QString effective = data::WorkspaceSlice::effectiveOrganization(ids, workspace.activeOrgId());
    // The slice is updated first; its signal calls this method again, which then finds the two
    // equal and carries on.
    if (!effective.isEmpty() && effective != workspace.activeOrgId()) {
        workspace.setActiveOrg(effective); // re-enters through activeOrgIdChanged
        return;
    }
    // This is compared before the assignments below. prepareCache and updateChatSocket run on
    // every pass and keep their own guards.
    const bool changed = next != m_state || effective != m_orgId;
    m_state = next;
    m_orgId = effective;
    if (m_channels) {
        m_channels->setArgs({{QStringLiteral("orgId"), m_orgId}});
        m_channels->setSkip(m_orgId.isEmpty());
    }
    prepareCache();
    updateChatSocket();
    if (changed)
        emit stateChanged();
}

void WorkspaceController::prepareCache()
{
    if (!m_core)
        return;
    const QString userId = m_core->store().myUserId();
    const QString orgId = m_core->store().workspace().activeOrgId();
    if (userId.isEmpty() || orgId.isEmpty())
        return;
    // Example: user "u1" in organisation "o2" gives "u1/o2". A repeat of that pair is ignored,
    // while a new user or organisation starts again.
    const QString key = userId + QLatin1Char('/') + orgId;
    if (key == m_preparedFor)
        return;
    m_preparedFor = key;
    // Hydration may only read what belongs to this user, so it waits for the owner check.
    QPointer<data::ClientCore> core = m_core;
    // The outbox starts after the check too, so it never sends another user's messages.
    m_core->cacheDatabase().checkCacheOwner(userId, this, [core, orgId](const auto &) {
        // The callback ignores its argument. Hydration of the channel list comes before the outbox
        // starts, and both wait for the owner check to answer.
        if (!core)
            return;
        core->hydration().hydrateChannelList(orgId);
        core->outbox().startOutbox(&core->outboxSlice());
    });
}

int WorkspaceController::unreadTotalOf(const QJsonValue &channels)
{
    int total = 0;
    for (const QJsonValue &value : channels.toArray()) {
        const QJsonObject channel = value.toObject();
        if (channel.value(QLatin1String("is_muted")).toBool(false))
            continue;
        // Example: counts of 3 and 5 (muted) plus a channel with no count give 3; a value that is
        // not an array gives 0.
        total += channel.value(QLatin1String("unread_count")).toInt(0);
    }
    return total;
}

void WorkspaceController::evaluateBadge()
{
    const int total = m_channels ? unreadTotalOf(m_channels->data()) : 0;
    if (total != m_unreadTotal) {
        m_unreadTotal = total;
        emit unreadTotalChanged();
    }
    setBadge(total);
}

void WorkspaceController::setBadge(int total)
{
    if (total == m_badgeLast)
        return;
    m_badgeLast = total;
    if (!m_desktop)
        return;
    // A negative total shows as 0. The overlay is drawn only for a positive total; otherwise an
    // empty image clears it.
    m_desktop->setBadgeCount(qMax(0, total));
    m_desktop->setOverlayIcon(total > 0 ? BadgeOverlay::draw(total) : QImage());
}

} // namespace vantu::ui
