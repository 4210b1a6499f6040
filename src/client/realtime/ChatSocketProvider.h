// The organisation's chat socket: one WebSocket per connection set-up (organisation, signed-in
// user, channel-id set), a heartbeat with presence refreshes, a fixed reconnection delay, and every
// received frame handed to handleChatEvent. Offers `connected` and `sendTyping` to the outbox
// starter and the composers.
#pragma once

#include "realtime/ChatEventHandler.h"
#include "realtime/RealtimeTimings.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QWebSocket;

namespace vantu::config {
class Router;
}
namespace vantu::api {
class NetworkStatus;
}

namespace vantu::realtime {

class RealtimeClock;

class ChatSocketProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
public:
    using TokenSource = std::function<QString()>;

    // `queries` and `presence` must outlive the provider; `accessToken` is read at each set-up.
    ChatSocketProvider(RealtimeQueries &queries, PresenceSlice &presence, TokenSource accessToken,
                       QObject *parent = nullptr);
    // Tears the current set-up down: the socket closes and presence is emptied.
    ~ChatSocketProvider() override;

    // Collaborators, set before the first set-up (each may stay null).
    void setCacheDatabase(data::CacheDatabase *database) { m_targets.database = database; }
    void setOutboxAcknowledger(OutboxAcknowledger *outbox) { m_targets.outbox = outbox; }
    void setMessageNotifier(MessageNotifier *notifier) { m_targets.notifier = notifier; }
    // config::wsBaseUrl() unless set.
    void setWsBaseUrl(const QString &baseUrl) { m_wsBaseUrl = baseUrl; }
    void setClock(RealtimeClock &clock) { m_clock = &clock; }
    void setTimings(const RealtimeTimings &timings) { m_timings = timings; }
    // The route channel id follows the router's path from now on.
    void setRouter(config::Router *router);
    // Hears of every socket that opens: a server reached, which counts as being online again.
    void setNetworkStatus(api::NetworkStatus *network);

    // Set-up triggers. The organisation's channel list (listMyChannels) is kept subscribed while
    // an organisation is set; its ids give the channel-id set.
    void setOrgId(const QString &orgId);
    void setMyUserId(const QString &userId);
    // Both at once, so a sign-in that changes both starts one set-up.
    void setIdentity(const QString &orgId, const QString &userId);
    // The channel ids from a channel list result (records with `id`); a new set restarts.
    void setChannelList(const QJsonValue &channels);

    bool connected() const { return m_connected; }
    // Sent only while the current socket is open; never queued.
    Q_INVOKABLE void sendTyping(const QString &channelId, const QString &threadId = QString());

    QString orgId() const { return m_orgId; }
    QString channelIdSet() const { return m_channelIds.join(QLatin1Char(',')); }
    QString routeChannelId() const { return m_routeChannelId; }
    bool hasSetUp() const { return m_setUp != nullptr; }
    // How many set-ups have started a connection (diagnostics and tests).
    int setUpsStarted() const { return m_setUpsStarted; }

    // The channel segment of a path ("/chat/42" → "42"), empty when there is none.
    static QString routeChannelIdOf(const QString &path);
    // The socket address, with the access token as the `token` query parameter.
    static QString socketUrl(const QString &wsBaseUrl, const QString &orgId, const QString &token);

signals:
    void connectedChanged();
    // After each received frame has been handled (or dropped); for observers and tests.
    void frameHandled(const QString &type);

private:
    struct SetUp;

    void setUp();
    void tearDown();
    void connectSocket(const std::shared_ptr<SetUp> &setUp);
    void onOpened(const std::shared_ptr<SetUp> &setUp, QWebSocket *socket);
    void onClosed(const std::shared_ptr<SetUp> &setUp, QWebSocket *socket);
    void onFrame(const std::shared_ptr<SetUp> &setUp, const QString &text);
    void onPingTimer(const std::shared_ptr<SetUp> &setUp);
    void refreshPresence(const std::shared_ptr<SetUp> &setUp);
    void setConnected(bool connected);
    void watchChannelList();
    void updateRouteChannel();

    RealtimeQueries &m_queries;
    ChatEventTargets m_targets;
    TokenSource m_accessToken;
    QString m_wsBaseUrl;
    RealtimeClock *m_clock;
    RealtimeTimings m_timings;
    QPointer<config::Router> m_router;
    QPointer<api::NetworkStatus> m_network;
    QMetaObject::Connection m_routerConnection;

    QString m_orgId;
    QString m_myUserId;
    QStringList m_channelIds; // sorted
    QString m_routeChannelId;
    std::unique_ptr<QObject> m_channelListWatch;
    bool m_holdRestart = false;

    std::shared_ptr<SetUp> m_setUp;
    QPointer<QWebSocket> m_socket;
    bool m_connected = false;
    int m_setUpsStarted = 0;
};

} // namespace vantu::realtime
