// The chat socket provider against a local WebSocket server, on a clock the test moves.

#include "ManualClock.h"
#include "RealtimeTestSupport.h"
#include "config/Router.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/PresenceSlice.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace vantu::realtime;

namespace {

const QString ORG = QStringLiteral("org1");
const QString TOKEN = QStringLiteral("tok.en-1");

// Accepts every connection and remembers what each one sent.
class LocalChatServer : public QObject
{
public:
    // Listening on port 0 lets the system choose a free port, which wsBaseUrl reads back through
    // serverPort.
    LocalChatServer()
        : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // Drains every pending connection, since one signal can stand for more than one
            // socket.
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                // QPointer entries turn null when a socket is deleted, so latest() can return null
                // after teardown as well as before any connection.
                sockets.append(socket);
                requestUrls.append(socket->requestUrl());
                connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                    // Text that is not a JSON object becomes an empty object, which count() never
                    // matches against any type.
                    received.append(QJsonDocument::fromJson(text.toUtf8()).object());
                });
                // One counter for every socket, so closed reaches 1 as soon as any socket ends.
                connect(socket, &QWebSocket::disconnected, this, [this] { ++closed; });
            }
        });
    }
    QString wsBaseUrl() const { return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()); }
    QWebSocket *latest() const { return sockets.isEmpty() ? nullptr : sockets.last().data(); }
    // Counts frames of one type across all sockets, including those already closed.
    int count(const QString &type) const
    {
        return int(std::count_if(received.begin(), received.end(), [&type](const QJsonObject &frame) {
            return frame.value(QStringLiteral("type")).toString() == type;
        }));
    }

    QList<QPointer<QWebSocket>> sockets;
    QList<QUrl> requestUrls;
    QList<QJsonObject> received;
    int closed = 0;

private:
    QWebSocketServer m_server;
};

} // namespace

// init builds a fresh server, queries, presence, clock and router for each test function, so no
// state carries over between them.
class TestChatSocket : public QObject
{
    Q_OBJECT

    std::unique_ptr<LocalChatServer> server;
    std::unique_ptr<RecordingQueries> queries;
    std::unique_ptr<PresenceSlice> presence;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<vantu::config::Router> router;
    // Declared last and reset in cleanup, so the provider is gone before init replaces the
    // fixtures it refers to.
    std::unique_ptr<ChatSocketProvider> provider;
    // The token lambda reads this member at call time, so a test can clear or change it after the
    // provider exists.
    QString token = TOKEN;

    // With the ManualClock the provider's timers fire only on clock->advance, while socket I/O
    // still runs on the real event loop.
    void makeProvider()
    {
        provider = std::make_unique<ChatSocketProvider>(*queries, *presence, [this] { return token; });
        provider->setWsBaseUrl(server->wsBaseUrl());
        provider->setClock(*clock);
        provider->setRouter(router.get());
    }
    // value() gives 0 when listOnlineMembers was never fetched.
    int refreshes() const { return queries->fetches.value(QStringLiteral("listOnlineMembers")); }
    bool waitConnected()
    {
        // Spins the event loop for up to 10000 ms of real time; the manual clock does not move
        // meanwhile.
        return QTest::qWaitFor([this] { return provider->connected(); }, 10000);
    }

private slots:
    void init()
    {
        server = std::make_unique<LocalChatServer>();
        queries = std::make_unique<RecordingQueries>();
        // Two users online, and a status only for ann; the tests check both after each open.
        queries->answers.insert(QStringLiteral("listOnlineMembers"), QJsonArray{"ann", "bob"});
        queries->answers.insert(QStringLiteral("listPresenceStatuses"),
                                QJsonArray{QJsonObject{{"user_id", "ann"}, {"emoji", "🎧"}, {"status_text", "Focus"}}});
        presence = std::make_unique<PresenceSlice>();
        clock = std::make_unique<ManualClock>();
        router = std::make_unique<vantu::config::Router>();
        token = TOKEN;
        makeProvider();
    }

    void cleanup() { provider.reset(); }

    // A first open watches the channel list, fetches presence and statuses once each, invalidates
    // nothing and emits connectedChanged exactly once.
    void firstOpenRefreshesPresenceOnly()
    {
        QSignalSpy connectedChanged(provider.get(), &ChatSocketProvider::connectedChanged);
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());
        QCOMPARE(server->requestUrls.first().path(), QStringLiteral("/api/v1/organizations/org1/chat/ws"));
        QCOMPARE(server->requestUrls.first().query(), QStringLiteral("token=") + TOKEN);
        QCOMPARE(queries->watched, QStringLiteral(R"(listMyChannels {"orgId":"org1"})"));
        QCOMPARE(refreshes(), 1);
        QCOMPARE(queries->fetches.value(QStringLiteral("listPresenceStatuses")), 1);
        QCOMPARE(presence->onlineUserIds(), QStringList({"ann", "bob"}));
        QVERIFY(presence->hasStatus(QStringLiteral("ann")));
        QVERIFY(queries->invalidations.isEmpty());
        QCOMPARE(connectedChanged.count(), 1);
    }

    // With an empty token no set-up starts and no reconnect timer is armed, so no retry loop runs
    // without credentials.
    void noTokenNoSocket()
    {
        token.clear();
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(!provider->hasSetUp());
        QCOMPARE(clock->pendingTimers(), 0);
        // The next set-up tries again.
        token = TOKEN;
        // A new channel list starts a new set-up, which now finds the restored token.
        queries->deliverWatched(channelList({"c1"}));
        QVERIFY(waitConnected());
    }

    // The invalidated keys depend on the route at reconnection: "/chat/c1?m=5" adds
    // Message:LIST-c1, so the query part does not affect the channel id, while "/chat" adds only
    // the two list keys.
    void heartbeatAndReconnection_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QStringList>("invalidated");
        const QStringList withChannel{"Channel:LIST", "Notification:LIST", "Message:LIST-c1"};
        QTest::newRow("channel on screen") << "/chat/c1?m=5" << false << withChannel;
        QTest::newRow("no channel") << "/chat" << false << QStringList{"Channel:LIST", "Notification:LIST"};
        // A connection cut without a close handshake reaches the client as a socket error.
        QTest::newRow("connection cut") << "/chat/c1" << true << withChannel;
    }

    void heartbeatAndReconnection()
    {
        QFETCH(QString, route);
        QFETCH(bool, abort);
        QFETCH(QStringList, invalidated);
        router->push(route);
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());

        // Pings every 30 s; presence at the open and at every second ping.
        const QList<int> refreshesAfterPing{1, 2, 2, 3};
        for (int ping = 1; ping <= 4; ++ping) {
            // One millisecond short of the interval sends no ping, and the extra 1 ms sends it,
            // which pins the interval exactly.
            clock->advance(PING_INTERVAL_MS - 1);
            QCOMPARE(server->count(QStringLiteral("presence.ping")), ping - 1);
            clock->advance(1);
            QTRY_COMPARE(server->count(QStringLiteral("presence.ping")), ping);
            QCOMPARE(refreshes(), refreshesAfterPing.at(ping - 1));
        }
        // Pings alone invalidate no cached queries.
        QVERIFY(queries->invalidations.isEmpty());

        // The server drops the connection: retry after exactly 2000 ms with the same token.
        if (abort)
            server->latest()->abort();
        else
            server->latest()->close();
        // A closed and an aborted connection must both be noticed before the retry delay starts.
        QTRY_VERIFY(!provider->connected());
        clock->advance(RECONNECT_DELAY_MS - 1);
        // Still one socket at 1 ms short of the delay, so the retry is not early.
        QCOMPARE(server->sockets.size(), 1);
        clock->advance(1);
        QVERIFY(waitConnected());
        QCOMPARE(server->sockets.size(), 2);
        // The reconnection uses an identical URL, token included.
        QCOMPARE(server->requestUrls.last(), server->requestUrls.first());
        // A reconnection within a set-up invalidates exactly once, with the keys for the current
        // route.
        QCOMPARE(queries->invalidations, QList<QStringList>{invalidated});
        // 3 refreshes from the pings, plus 1 at the reopen.
        QCOMPARE(refreshes(), 4);

        // The ping count starts again at the new open.
        clock->advance(PING_INTERVAL_MS);
        QTRY_COMPARE(server->count(QStringLiteral("presence.ping")), 5);
        QCOMPARE(refreshes(), 4);
        clock->advance(PING_INTERVAL_MS);
        QTRY_COMPARE(server->count(QStringLiteral("presence.ping")), 6);
        QCOMPARE(refreshes(), 5);
        // The drop and the reconnection stayed inside the first set-up.
        QCOMPARE(provider->setUpsStarted(), 1);
    }

    // Nothing listens on port 9 here, so each attempt fails and re-arms one retry timer. Since the
    // socket never opens, no presence fetch happens.
    void refusedConnectionRetriesEvery2000Ms()
    {
        provider->setWsBaseUrl(QStringLiteral("ws://127.0.0.1:9"));
        provider->setIdentity(ORG, QStringLiteral("me"));
        QTRY_COMPARE(clock->pendingTimers(), 1);
        clock->advance(RECONNECT_DELAY_MS);
        QTRY_COMPARE(clock->pendingTimers(), 1);
        QVERIFY(!provider->connected());
        QCOMPARE(refreshes(), 0);
    }

    void channelSetChangeStartsAfresh()
    {
        // Preset data means the watched channel list is there as soon as setIdentity runs, so the
        // set comes out as "c1,c2" with no delivery.
        queries->watchedData = channelList({"c1", "c2"});
        provider->setIdentity(ORG, QStringLiteral("me"));
        QCOMPARE(provider->channelIdSet(), QStringLiteral("c1,c2"));
        QVERIFY(waitConnected());
        QCOMPARE(presence->onlineUserIds().size(), 2);
        server->latest()->sendTextMessage(
            QStringLiteral(R"({"type":"typing","channel_id":"c1","data":{"user_id":"ann"}})"));
        QTRY_COMPARE(presence->typingInChannel(QStringLiteral("c1")), QStringList{"ann"});

        // Same ids in another order, other counters: nothing restarts.
        queries->deliverWatched(channelList({"c2", "c1"}, 7));
        QCOMPARE(provider->setUpsStarted(), 1);
        QVERIFY(provider->connected());

        // A joined channel: the socket is replaced, presence and pending typing go at once.
        queries->answers.insert(QStringLiteral("listOnlineMembers"), QJsonArray{"cy"});
        queries->deliverWatched(channelList({"c1", "c2", "c3"}));
        // The socket is replaced, and presence, statuses and typing are cleared at once, before
        // the old socket has even reported closing.
        QCOMPARE(provider->setUpsStarted(), 2);
        QVERIFY(!provider->connected());
        QVERIFY(presence->onlineUserIds().isEmpty());
        QVERIFY(presence->statuses().isEmpty());
        QVERIFY(presence->typingInChannel(QStringLiteral("c1")).isEmpty());
        QTRY_COMPARE(server->closed, 1);
        QVERIFY(waitConnected());
        QCOMPARE(presence->onlineUserIds(), QStringList{"cy"});
        // A new set-up's first open invalidates nothing.
        QVERIFY(queries->invalidations.isEmpty());
    }

    // setIdentity starts set-up 1 and each delivery changes the set, giving 3. Only the last
    // socket opens, so presence is refreshed once.
    void replacingASocketStillConnecting()
    {
        provider->setIdentity(ORG, QStringLiteral("me"));
        // The channel list arrives before the first socket has opened.
        queries->deliverWatched(channelList({"c1"}));
        queries->deliverWatched(channelList({"c1", "c2"}));
        QVERIFY(waitConnected());
        QCOMPARE(provider->setUpsStarted(), 3);
        QCOMPARE(refreshes(), 1);
    }

    void presenceAnswers()
    {
        // Answers wait in held until answerHeld, which shows what presence looks like before and
        // after they arrive.
        queries->holdAnswers = true;
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());
        QVERIFY(presence->onlineUserIds().isEmpty());
        queries->answerHeld();
        QCOMPARE(presence->onlineUserIds(), QStringList({"ann", "bob"}));

        // A reconnection keeps the list until the new answer replaces it.
        queries->answers.insert(QStringLiteral("listOnlineMembers"), QJsonArray{"bob"});
        server->latest()->close();
        QTRY_VERIFY(!provider->connected());
        clock->advance(RECONNECT_DELAY_MS);
        QVERIFY(waitConnected());
        QCOMPARE(presence->onlineUserIds(), QStringList({"ann", "bob"}));
        queries->answerHeld();
        QCOMPARE(presence->onlineUserIds(), QStringList{"bob"});

        // An answer for a set-up that has been torn down meanwhile writes nothing.
        clock->advance(2 * PING_INTERVAL_MS);
        QTRY_COMPARE(queries->held.size(), 2);
        queries->deliverWatched(channelList({"c9"}));
        QVERIFY(presence->onlineUserIds().isEmpty());
        queries->answerHeld();
        QVERIFY(presence->onlineUserIds().isEmpty());
        QVERIFY(presence->statuses().isEmpty());
    }

    void typingNotices()
    {
        // Typing is sent only on an open socket; this call and the next are dropped, so received
        // starts with the first accepted notice.
        provider->sendTyping(QStringLiteral("c1")); // no socket yet
        provider->setIdentity(ORG, QStringLiteral("me"));
        provider->sendTyping(QStringLiteral("c1")); // still connecting
        QVERIFY(waitConnected());
        provider->sendTyping(QStringLiteral("c1"));
        provider->sendTyping(QStringLiteral("c1"), QStringLiteral("p1"));
        QTRY_COMPARE(server->count(QStringLiteral("typing")), 2);
        // With no thread given, the frame carries no thread_id key.
        QCOMPARE(server->received.at(0), (QJsonObject{{"type", "typing"}, {"channel_id", "c1"}}));
        QCOMPARE(server->received.at(1), (QJsonObject{{"type", "typing"}, {"channel_id", "c1"}, {"thread_id", "p1"}}));
        server->latest()->close();
        QTRY_VERIFY(!provider->connected());
        // Dropped rather than queued: after the reconnection and one ping, the typing count is
        // still 2.
        provider->sendTyping(QStringLiteral("c1")); // reconnecting: dropped, not queued
        clock->advance(RECONNECT_DELAY_MS);
        QVERIFY(waitConnected());
        clock->advance(PING_INTERVAL_MS);
        QTRY_COMPARE(server->count(QStringLiteral("presence.ping")), 1);
        QCOMPARE(server->count(QStringLiteral("typing")), 2);
    }

    void badFramesAreDropped()
    {
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());
        QSignalSpy handled(provider.get(), &ChatSocketProvider::frameHandled);
        // Five malformed or unknown text frames plus one binary frame, then one valid
        // presence.offline. Six of the seven emit frameHandled, and only the last changes
        // presence, from ann and bob to ann.
        for (const char *frame : {"not json", "[1,2,3]", "{\"type\":\"message.exploded\",\"data\":{}}",
                                  "{\"type\":", "{\"type\":\"presence.online\",\"data\":\"ann\"}"})
            server->latest()->sendTextMessage(QString::fromLatin1(frame));
        server->latest()->sendBinaryMessage(QByteArray("\x00\x01", 2));
        server->latest()->sendTextMessage(QStringLiteral(R"({"type":"presence.offline","data":{"user_id":"bob"}})"));
        QTRY_COMPARE(handled.count(), 6);
        QCOMPARE(presence->onlineUserIds(), QStringList{"ann"});
        QVERIFY(provider->connected());
    }

    void oversizedFrameIsRefused()
    {
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());
        QSignalSpy handled(provider.get(), &ChatSocketProvider::frameHandled);
        // The padding alone is MAX_INCOMING_FRAME_BYTES characters, so the whole frame is over the
        // limit.
        const QString huge = QStringLiteral("{\"type\":\"presence.offline\",\"data\":{\"user_id\":\"ann\",\"pad\":\"") +
                             QString(int(MAX_INCOMING_FRAME_BYTES), QLatin1Char('x')) + QStringLiteral("\"}}");
        server->latest()->sendTextMessage(huge);
        // The connection ends without the frame being handled, so bob's offline notice inside it
        // never applies.
        QTRY_VERIFY_WITH_TIMEOUT(!provider->connected(), 20000);
        QCOMPARE(handled.count(), 0);
        QCOMPARE(presence->onlineUserIds(), QStringList({"ann", "bob"}));
    }

    void teardownEndsEverything()
    {
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());
        server->latest()->sendTextMessage(
            QStringLiteral(R"({"type":"typing","channel_id":"c1","data":{"user_id":"ann","thread_id":"p1"}})"));
        QTRY_COMPARE(presence->typingInThread(QStringLiteral("p1")), QStringList{"ann"});
        // Destroying the provider clears presence and typing synchronously, cancels its timers and
        // closes its socket.
        provider.reset(); // the layout goes (sign-out)
        QVERIFY(presence->onlineUserIds().isEmpty());
        QVERIFY(presence->statuses().isEmpty());
        QVERIFY(presence->typingInThread(QStringLiteral("p1")).isEmpty());
        QCOMPARE(clock->pendingTimers(), 0);
        QTRY_COMPARE(server->closed, 1);
        // Five retry delays later there is still only one socket, so no reconnection outlives the
        // provider.
        clock->advance(RECONNECT_DELAY_MS * 5);
        QCOMPARE(server->sockets.size(), 1);
    }

    void organisationSwitchTearsDown()
    {
        provider->setIdentity(ORG, QStringLiteral("me"));
        QVERIFY(waitConnected());
        // An empty org id tears down the set-up: not connected, no set-up, presence cleared,
        // socket closed.
        provider->setOrgId(QString());
        QVERIFY(!provider->connected());
        QVERIFY(!provider->hasSetUp());
        QVERIFY(presence->onlineUserIds().isEmpty());
        QTRY_COMPARE(server->closed, 1);
        provider->setOrgId(QStringLiteral("org2"));
        QVERIFY(waitConnected());
        // The same provider reconnects with org2 in the path.
        QCOMPARE(server->requestUrls.last().path(), QStringLiteral("/api/v1/organizations/org2/chat/ws"));
        QCOMPARE(presence->onlineUserIds().size(), 2);

        // Another signed-in user starts afresh too.
        provider->setMyUserId(QStringLiteral("someone-else"));
        // Set-ups: the first identity, org2, then the new user, giving 3; presence is emptied at
        // once.
        QCOMPARE(provider->setUpsStarted(), 3);
        QVERIFY(presence->onlineUserIds().isEmpty());
        QVERIFY(waitConnected());
    }

    void socketUrl_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("query");
        // Token characters '.', '-' and '_' stay as they are in the query.
        QTest::newRow("issued token") << "eyJh.eyJz-_x.sig"
                                      << "token=eyJh.eyJz-_x.sig";
        QTest::newRow("address characters") << "a&b#c d+"
                                            << "token=a%26b%23c%20d%2B";
    }

    void socketUrl()
    {
        QFETCH(QString, token);
        QFETCH(QString, query);
        const QUrl url(ChatSocketProvider::socketUrl(QStringLiteral("wss://chat.example"), ORG, token));
        QCOMPARE(url.path(), QStringLiteral("/api/v1/organizations/org1/chat/ws"));
        QCOMPARE(url.query(QUrl::FullyEncoded), query);
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), token);
    }

    // Rows trace routeChannelIdOf: the first segment after "/chat/" is the id, deeper segments are
    // ignored, a named segment such as "pinned" is returned unchanged, and "/chat", "/chat/" and
    // other routes give an empty id.
    void routeChannelId_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("channelId");
        QTest::newRow("channel") << "/chat/42"
                                 << "42";
        QTest::newRow("fixed route") << "/chat/pinned"
                                     << "pinned";
        QTest::newRow("chat") << "/chat"
                              << "";
        QTest::newRow("trailing slash") << "/chat/"
                                        << "";
        QTest::newRow("deeper") << "/chat/42/x"
                                << "42";
        QTest::newRow("other") << "/login"
                               << "";
    }

    void routeChannelId()
    {
        QFETCH(QString, path);
        QFETCH(QString, channelId);
        QCOMPARE(ChatSocketProvider::routeChannelIdOf(path), channelId);
    }
};

QTEST_GUILESS_MAIN(TestChatSocket)
#include "tst_realtime_socket.moc"
