/*
 * Runs the chat socket for the current organisation and user. A change of identity or channel set
 * tears the current SetUp down and starts a new one. A SetUp owns its socket, its timers and its
 * expiry timers. Callbacks hold a SetUp only weakly and check cancelled, so late signals from a
 * replaced set-up do nothing. A socket that closes or fails is replaced after the fixed reconnect
 * delay within the same SetUp, and each reopen refetches the lists that may have missed events.
 * Received frames are decoded and passed to handleChatEvent.
 */
#include "realtime/ChatSocketProvider.h"

#include "api/ChatEndpoints.h"
#include "api/NetworkStatus.h"
#include "config/Config.h"
#include "config/Router.h"
#include "realtime/ChatFrame.h"
#include "realtime/ExpiryTimers.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeClock.h"
#include "realtime/RealtimeQueries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatSocket, "vantu.realtime.socket")

namespace vantu::realtime {

using namespace api::endpoints;

namespace {

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// One connection set-up: fixed organisation, user and token; its continuations check `cancelled`.
struct ChatSocketProvider::SetUp
{
    explicit SetUp(RealtimeClock &clock)
        : expiries(clock)
    {
    }

    QString orgId;
    QString userId;
    QString token;
    // Set by tearDown; every continuation checks it, so a replaced set-up never touches provider
    // state.
    bool cancelled = false;
    // Tells a reconnect from the first open; only reconnects invalidate cached lists.
    bool hasOpened = false;
    // Pings since the last open; each multiple of PINGS_PER_PRESENCE_REFRESH also refetches
    // presence.
    int pingCount = 0;
    std::unique_ptr<ClockTimer> reconnectTimer;
    std::unique_ptr<ClockTimer> pingTimer;
    ExpiryTimers expiries;
    // The current socket. It is cleared before a socket is closed, so that socket's own close and
    // error signals find a mismatch and return.
    QPointer<QWebSocket> socket;
};

ChatSocketProvider::ChatSocketProvider(RealtimeQueries &queries, PresenceSlice &presence, TokenSource accessToken,
                                       QObject *parent)
    : QObject(parent)
    , m_queries(queries)
    , m_accessToken(std::move(accessToken))
    , m_wsBaseUrl(config::wsBaseUrl())
    , m_clock(&RealtimeClock::system())
{
    m_targets.queries = &queries;
    m_targets.presence = &presence;
}

// The channel-list watch and the router link go first, so none of their callbacks can start a
// set-up while the last one is torn down.
ChatSocketProvider::~ChatSocketProvider()
{
    m_channelListWatch.reset();
    QObject::disconnect(m_routerConnection);
    tearDown();
}

QString ChatSocketProvider::routeChannelIdOf(const QString &path)
{
    // Anchored at the start: "/chat/42/thread/7" gives "42" and "/settings/chat/42" gives an empty
    // text.
    static const QRegularExpression channelPath(QStringLiteral("^/chat/([^/]+)"));
    return channelPath.match(path).captured(1);
}

QString ChatSocketProvider::socketUrl(const QString &wsBaseUrl, const QString &orgId, const QString &token)
{
    // Percent-encoded: the same text for the URL-safe tokens the server issues, and a character
    // that means something in an address can never cut the credential short.
    return wsBaseUrl + QStringLiteral("/api/v1/organizations/") + orgId + QStringLiteral("/chat/ws?token=") +
           QString::fromLatin1(QUrl::toPercentEncoding(token));
}

void ChatSocketProvider::setRouter(config::Router *router)
{
    QObject::disconnect(m_routerConnection);
    m_router = router;
    if (router)
        m_routerConnection = connect(router, &config::Router::changed, this, &ChatSocketProvider::updateRouteChannel);
    updateRouteChannel();
}

void ChatSocketProvider::setNetworkStatus(api::NetworkStatus *network)
{
    m_network = network;
}

void ChatSocketProvider::updateRouteChannel()
{
    m_routeChannelId = m_router ? routeChannelIdOf(m_router->path()) : QString();
}

void ChatSocketProvider::setOrgId(const QString &orgId)
{
    setIdentity(orgId, m_myUserId);
}

void ChatSocketProvider::setMyUserId(const QString &userId)
{
    setIdentity(m_orgId, userId);
}

void ChatSocketProvider::setIdentity(const QString &orgId, const QString &userId)
{
    // An unchanged identity keeps the running set-up. A user-only change restarts the connection
    // but keeps the channel-list watch and its ids.
    if (orgId == m_orgId && userId == m_myUserId)
        return;
    tearDown();
    const bool orgChanged = orgId != m_orgId;
    m_orgId = orgId;
    m_myUserId = userId;
    if (orgChanged)
        watchChannelList();
    setUp();
}

void ChatSocketProvider::watchChannelList()
{
    m_channelListWatch.reset();
    // Unknown until the new organisation's list arrives.
    m_channelIds.clear();
    if (m_orgId.isEmpty())
        return;
    // A list already cached is taken in as the starting set, without a restart of its own.
    m_holdRestart = true;
    m_channelListWatch = m_queries.watchQuery(LIST_MY_CHANNELS, orgArgs(m_orgId),
                                              [this](const QJsonValue &channels) { setChannelList(channels); });
    m_holdRestart = false;
}

void ChatSocketProvider::setChannelList(const QJsonValue &channels)
{
    QStringList ids;
    // Sorting makes the same channels in another order count as unchanged: [b, a] after [a, b]
    // does not restart.
    for (const QJsonValue &channel : channels.toArray())
        ids.append(channel.toObject().value(QLatin1String("id")).toString());
    std::sort(ids.begin(), ids.end());
    if (ids == m_channelIds)
        return;
    m_channelIds = ids;
    if (!m_holdRestart) {
        tearDown();
        setUp();
    }
}

// Needs an organisation and a non-empty token; otherwise no set-up exists until the next trigger.
// The token is read once here and reused for every reconnect of this set-up.
void ChatSocketProvider::setUp()
{
    if (m_orgId.isEmpty())
        return;
    const QString token = m_accessToken ? m_accessToken() : QString();
    if (token.isEmpty())
        return;
    auto setUp = std::make_shared<SetUp>(*m_clock);
    setUp->orgId = m_orgId;
    setUp->userId = m_myUserId;
    setUp->token = token;
    m_setUp = setUp;
    ++m_setUpsStarted;
    connectSocket(setUp);
}

void ChatSocketProvider::tearDown()
{
    // Moving m_setUp out first makes hasSetUp false at once. The callbacks' weak pointers expire
    // when this local copy goes, unless a running callback still holds one.
    const std::shared_ptr<SetUp> setUp = std::move(m_setUp);
    m_setUp.reset();
    if (!setUp)
        return;
    setUp->cancelled = true;
    setUp->reconnectTimer.reset();
    setUp->pingTimer.reset();
    if (QWebSocket *socket = setUp->socket) {
        setUp->socket = nullptr;
        // Only an open socket has a close handshake to send.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close();
        else
            socket->abort();
        socket->deleteLater();
    }
    m_socket = nullptr;
    // Pending indicators disappear now rather than when their timers would have fired.
    setUp->expiries.dispatchPending();
    // Online users and statuses belong to the old connection, so they are emptied here.
    if (m_targets.presence) {
        m_targets.presence->setOnlineUsers({});
        m_targets.presence->setUserStatuses({});
    }
    setConnected(false);
}

void ChatSocketProvider::connectSocket(const std::shared_ptr<SetUp> &setUp)
{
    if (setUp->cancelled)
        return;
    // Parented to the provider, so sockets still waiting on deleteLater are freed with it.
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingFrameSize(MAX_INCOMING_FRAME_BYTES);
    socket->setMaxAllowedIncomingMessageSize(MAX_INCOMING_FRAME_BYTES);
    setUp->socket = socket;
    m_socket = socket;
    const std::weak_ptr<SetUp> weak = setUp;
    connect(socket, &QWebSocket::connected, this, [this, weak, socket] {
        if (const auto current = weak.lock())
            onOpened(current, socket);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString &text) {
        if (const auto current = weak.lock())
            onFrame(current, text);
    });
    connect(socket, &QWebSocket::disconnected, this, [this, weak, socket] {
        if (const auto current = weak.lock())
            onClosed(current, socket);
    });
    // A failed or broken connection counts as closed (a socket that never opened reports no close
    // of its own). It is marked closed before it is aborted: a close handshake on a broken socket
    // fails again and would come straight back here.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, weak, socket](QAbstractSocket::SocketError) {
                const auto current = weak.lock();
                if (!current || current->socket != socket)
                    return;
                onClosed(current, socket);
                socket->abort();
            });
    socket->open(QUrl(socketUrl(m_wsBaseUrl, setUp->orgId, setUp->token)));
}

void ChatSocketProvider::onOpened(const std::shared_ptr<SetUp> &setUp, QWebSocket *socket)
{
    // Ignores a socket that is no longer the set-up's current one, so a replaced socket that opens
    // late changes nothing.
    if (setUp->cancelled || setUp->socket != socket)
        return;
    setConnected(true);
    refreshPresence(setUp);
    // On a reopen within the same set-up, the channel and notification lists are invalidated; with
    // route channel 42 the Message tag LIST-42 is added as well.
    if (setUp->hasOpened) {
        api::Tags tags{{QStringLiteral("Channel"), QStringLiteral("LIST")},
                       {QStringLiteral("Notification"), QStringLiteral("LIST")}};
        if (!m_routeChannelId.isEmpty())
            tags.append({QStringLiteral("Message"), QStringLiteral("LIST-") + m_routeChannelId});
        m_queries.invalidateTags(tags);
    }
    setUp->hasOpened = true;
    // Each open restarts the ping count and replaces the repeating ping timer, giving the new
    // socket its own heartbeat.
    setUp->pingCount = 0;
    const std::weak_ptr<SetUp> weak = setUp;
    setUp->pingTimer = m_clock->startTimer(m_timings.pingIntervalMs, true, [this, weak] {
        if (const auto current = weak.lock())
            onPingTimer(current);
    });
    // Last: a return to online refetches and flushes the outbox from its slots.
    if (m_network)
        m_network->noteSuccess();
}

void ChatSocketProvider::onPingTimer(const std::shared_ptr<SetUp> &setUp)
{
    QWebSocket *socket = setUp->socket;
    if (setUp->cancelled || !socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->sendTextMessage(
        QString::fromUtf8(compactJson({{QStringLiteral("type"), QStringLiteral("presence.ping")}})));
    ++setUp->pingCount;
    if (setUp->pingCount % PINGS_PER_PRESENCE_REFRESH == 0)
        refreshPresence(setUp);
}

void ChatSocketProvider::onClosed(const std::shared_ptr<SetUp> &setUp, QWebSocket *socket)
{
    // Each socket's close is handled once, and only while it is the set-up's current socket.
    if (setUp->socket != socket)
        return;
    setUp->socket = nullptr;
    if (m_socket == socket)
        m_socket = nullptr;
    socket->deleteLater();
    // A torn-down set-up only releases the socket; it never schedules a reconnect.
    if (setUp->cancelled)
        return;
    setConnected(false);
    setUp->pingTimer.reset();
    const std::weak_ptr<SetUp> weak = setUp;
    // One-shot timer. The lambda checks cancelled again before opening a new socket in the same
    // set-up.
    setUp->reconnectTimer = m_clock->startTimer(m_timings.reconnectDelayMs, false, [this, weak] {
        const auto current = weak.lock();
        if (current && !current->cancelled)
            connectSocket(current);
    });
}

void ChatSocketProvider::onFrame(const std::shared_ptr<SetUp> &setUp, const QString &text)
{
    if (setUp->cancelled)
        return;
    const std::optional<QJsonObject> decoded = decodeChatFrame(text);
    // Undecodable frames still emit frameHandled, with an empty type.
    if (!decoded) {
        emit frameHandled(QString());
        return;
    }
    const QJsonObject &event = *decoded;
    // Combines the set-up's fixed organisation and user with the provider's current route channel
    // and channel set, read anew for each frame.
    const ChatEventContext context{setUp->orgId, setUp->userId,    m_routeChannelId,
                                   m_channelIds, &setUp->expiries, m_timings.activityExpiryMs};
    // A handler exception is logged and the frame still counts as handled, so it never propagates
    // into the socket's signal handling.
    try {
        handleChatEvent(m_targets, context, event);
    } catch (const std::exception &failure) {
        qCWarning(lcChatSocket) << "chat event dropped:" << failure.what();
    } catch (...) {
        qCWarning(lcChatSocket) << "chat event dropped";
    }
    emit frameHandled(event.value(QLatin1String("type")).toString());
}

void ChatSocketProvider::refreshPresence(const std::shared_ptr<SetUp> &setUp)
{
    const QJsonObject args = orgArgs(setUp->orgId);
    const std::weak_ptr<SetUp> weak = setUp;
    QPointer<PresenceSlice> presence = m_targets.presence;
    // Results that arrive after the set-up is cancelled or the slice is gone are ignored, and a
    // non-array result leaves presence as it was. Non-string entries in the online list are
    // skipped.
    m_queries.fetchFresh(LIST_ONLINE_MEMBERS, args, this, [weak, presence](const api::ApiResult &result) {
        const auto current = weak.lock();
        if (!current || current->cancelled || !result.ok() || !presence || !result.data.isArray())
            return;
        QStringList userIds;
        for (const QJsonValue &id : result.data.toArray()) {
            if (id.isString())
                userIds.append(id.toString());
        }
        presence->setOnlineUsers(userIds);
    });
    m_queries.fetchFresh(LIST_PRESENCE_STATUSES, args, this, [weak, presence](const api::ApiResult &result) {
        const auto current = weak.lock();
        if (!current || current->cancelled || !result.ok() || !presence || !result.data.isArray())
            return;
        presence->setUserStatuses(result.data.toArray());
    });
}

void ChatSocketProvider::sendTyping(const QString &channelId, const QString &threadId)
{
    // m_socket is cleared by tearDown and onClosed, so nothing is sent between a close and the
    // next open.
    if (channelId.isEmpty() || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    QJsonObject frame{{QStringLiteral("type"), QStringLiteral("typing")}, {QStringLiteral("channel_id"), channelId}};
    if (!threadId.isEmpty())
        frame.insert(QStringLiteral("thread_id"), threadId);
    m_socket->sendTextMessage(QString::fromUtf8(compactJson(frame)));
}

void ChatSocketProvider::setConnected(bool connected)
{
    // connectedChanged fires only on an actual change, so repeated closes or opens emit once.
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

} // namespace vantu::realtime
