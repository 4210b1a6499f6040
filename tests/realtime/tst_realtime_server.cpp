// Two signed-in users on a real vantu-server: what one does reaches the other's caches and
// presence through the chat socket.

#include "ApiClient.h"
#include "RealtimeTestSupport.h"
#include "ServerFixture.h"
#include "api/Query.h"
#include "config/Config.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/OutboxAcknowledger.h"
#include "realtime/PresenceSlice.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::realtime;

namespace {

// Plain REST calls for setting the scene, outside the client under test.
class SceneClient
{
public:
    using User = vantu::testing::TestUser;

    // Every request goes through the ApiClient built from the fixture, so it reaches the same
    // server that the sockets connect to.
    explicit SceneClient(const vantu::testing::ServerFixture &server)
        : m_api(server)
    {
    }

    // Filled from the fixture in initTestCase; each Client derives both its REST base and its
    // WebSocket origin from this value.
    QString baseUrl;

    // Prefixes the path with /api/v1, so callers pass paths such as "/organizations". A GET sends
    // no body; any other method sends the compact JSON of body, which is "{}" when none is given.
    QJsonValue call(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                    const QString &token = {})
    {
        const vantu::testing::ApiReply reply =
            m_api.request(method, QStringLiteral("/api/v1") + path,
                          method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), token);
        // Holds only the status of the most recent call, so a test must check it right after the
        // call it cares about, e.g. 201 after posting a message.
        lastStatus = reply.status;
        return reply.json();
    }

    User signIn(const QString &email) { return m_api.signIn(email); }

    // 0 until the first call.
    int lastStatus = 0;

private:
    vantu::testing::ApiClient m_api;
};

// Records each client message id that the provider acknowledges, in arrival order, so a test can
// compare the list against QStringList{"cm-1"}.
class AcknowledgedIds final : public OutboxAcknowledger
{
public:
    void acknowledgeOutboxEntry(const QString &clientMsgId) override { ids.append(clientMsgId); }
    QStringList ids;
};

// One signed-in client: its own query cache, presence slice and socket.
struct Client
{
    // Members are built in declaration order: queries needs env.cache, and provider is built in
    // the constructor body after every other member exists.
    CacheEnvironment env;
    QueryCacheRealtimeQueries queries{env.cache};
    PresenceSlice presence;
    AcknowledgedIds outbox;
    // Held by pointer so a test can reset it to make this user leave. As the last member it is
    // destroyed first, before the cache, presence and outbox it was given.
    std::unique_ptr<ChatSocketProvider> provider;

    // The user id is captured by value, so the environment's id callback does not depend on the
    // caller's User object.
    Client(const QString &baseUrl, const SceneClient::User &user)
        : env(baseUrl, [id = user.id] { return id; })
    {
        // Tokens must be stored before the provider exists, because its token callback reads them
        // at the moment it calls.
        env.tokens.storeTokens(user.accessToken, user.refreshToken);
        provider = std::make_unique<ChatSocketProvider>(queries, presence, [this] { return env.tokens.accessToken(); });
        provider->setWsBaseUrl(vantu::config::toWebSocketOrigin(baseUrl));
        // Short reconnection and expiry, so the test waits on events rather than on the clock.
        provider->setTimings({PING_INTERVAL_MS, 200, 400});
        provider->setOutboxAcknowledger(&outbox);
    }

    // Searches this client's cached listMyChannels for orgId. If the id is not there, or the cache
    // holds no array, it returns an empty object, and value("unread_count").toInt() then reads 0.
    QJsonObject channel(const QString &orgId, const QString &channelId) const
    {
        for (const QJsonValue &value : env.cache.readQueryEntry("listMyChannels", {{"orgId", orgId}}).data.toArray()) {
            if (value.toObject().value("id").toString() == channelId)
                return value.toObject();
        }
        return {};
    }
};

} // namespace

class TestRealtimeServer : public QObject
{
    Q_OBJECT

    vantu::testing::ServerFixture server;
    // Declared after server, so the fixture exists when SceneClient's ApiClient is built from it.
    SceneClient scene{server};

private slots:
    void initTestCase()
    {
        // A failed start fails initTestCase, and Qt Test then runs none of the other slots.
        QVERIFY(server.start());
        scene.baseUrl = server.baseUrl();
    }

    void cleanupTestCase() { server.stop(); }

    void twoUsers()
    {
        const auto ann = scene.signIn(QStringLiteral("ann@example.test"));
        const auto bob = scene.signIn(QStringLiteral("bob@example.test"));
        QVERIFY(!ann.id.isEmpty() && !bob.id.isEmpty());
        // Ann creates the organisation and issues the invitation with her own token.
        const QString orgId = scene.call("POST", "/organizations", {{"name", "Realtime"}}, ann.accessToken)
                                  .toObject()
                                  .value("id")
                                  .toString();
        // Stays empty if the roles list has no entry named "member".
        QString memberRole;
        for (const QJsonValue &role :
             scene.call("GET", "/organizations/" + orgId + "/roles", {}, ann.accessToken).toArray()) {
            if (role.toObject().value("name").toString() == QLatin1String("member"))
                memberRole = role.toObject().value("id").toString();
        }
        const QString invitation = scene
                                       .call("POST", "/organizations/" + orgId + "/invitations",
                                             {{"email", bob.email}, {"role_id", memberRole}}, ann.accessToken)
                                       .toObject()
                                       .value("token")
                                       .toString();
        // Bob accepts with his own token; the 200 check confirms he is a member before any socket
        // opens.
        scene.call("POST", "/invitations/accept", {{"token", invitation}}, bob.accessToken);
        QCOMPARE(scene.lastStatus, 200);
        // Found through Bob's channel listing, so an id here also shows that Bob can see the
        // channel.
        QString general;
        for (const QJsonValue &channel :
             scene.call("GET", "/organizations/" + orgId + "/channels", {}, bob.accessToken).toArray()) {
            if (channel.toObject().value("name").toString() == QLatin1String("general"))
                general = channel.toObject().value("id").toString();
        }
        QVERIFY(!general.isEmpty());

        Client a(scene.baseUrl, ann);
        Client b(scene.baseUrl, bob);
        a.provider->setIdentity(orgId, ann.id);
        // A is connected before B starts, so B's first presence answer can already list Ann
        // online.
        QTRY_VERIFY(a.provider->connected());
        b.provider->setIdentity(orgId, bob.id);
        // B's channel list arrives after the first socket opened: the set-up starts again once.
        QTRY_COMPARE(b.provider->channelIdSet(), general);
        QTRY_VERIFY(b.provider->connected());
        QTRY_VERIFY(b.presence.isOnline(ann.id));
        vantu::api::Query messages(&b.env.cache, "listMessages", {{"orgId", orgId}, {"channelId", general}});
        // The message list must be loaded before the post, so the realtime update has an entry to
        // change in place.
        QTRY_VERIFY(messages.isSuccess());

        // A posts: B's message list and unread counter change in place; A's echo retires its entry.
        const QJsonObject posted =
            scene
                .call("POST", "/organizations/" + orgId + "/channels/" + general + "/messages",
                      {{"body", "hello @{" + bob.id + "}"}, {"client_msg_id", "cm-1"}}, ann.accessToken)
                .toObject();
        // The server answers 201 for a created message.
        QCOMPARE(scene.lastStatus, 201);
        // Traced through the items array: the posted message becomes its first entry.
        QTRY_COMPARE(messages.data().toObject().value("items").toArray().first().toObject().value("id").toString(),
                     posted.value("id").toString());
        QTRY_COMPARE(b.channel(orgId, general).value("unread_count").toInt(), 1);
        // The mention flag follows from the body, which contains "@{" + bob.id + "}".
        QVERIFY(b.channel(orgId, general).value("has_unread_mention").toBool());
        QTRY_COMPARE(a.outbox.ids, QStringList{"cm-1"});
        // Only the sender's outbox entry is acknowledged; B never sent cm-1.
        QVERIFY(b.outbox.ids.isEmpty());

        // A types: B shows it, then lets it expire.
        a.provider->sendTyping(general);
        QTRY_COMPARE(b.presence.typingInChannel(general), QStringList{ann.id});
        QTRY_VERIFY(b.presence.typingInChannel(general).isEmpty());

        // The server drops every socket: both come back within the same set-up, B refetches its
        // unchanged channel list and does not start again.
        const int bSetUps = b.provider->setUpsStarted();
        const int requestsBefore = b.env.cache.queryRequestsSent();
        QSignalSpy bConnection(b.provider.get(), &ChatSocketProvider::connectedChanged);
        scene.call("POST", "/dev/faults/drop-sockets", {});
        // At least two changes are expected, one to disconnected and one back, and the final state
        // must be connected.
        QTRY_VERIFY(bConnection.count() >= 2 && b.provider->connected());
        // A request count above the baseline shows that the refetch after the reconnection took
        // place.
        QTRY_VERIFY(b.env.cache.queryRequestsSent() > requestsBefore);
        QTRY_VERIFY(!b.env.cache.readQueryEntry("listMyChannels", {{"orgId", orgId}}).isFetching);
        // The refetched list still shows the same unread count of 1, so nothing was lost or
        // counted twice.
        QCOMPARE(b.channel(orgId, general).value("unread_count").toInt(), 1);
        QCOMPARE(b.provider->setUpsStarted(), bSetUps);
        QTRY_VERIFY(b.presence.isOnline(ann.id));

        // A goes: B sees A offline.
        QTRY_VERIFY(a.provider->connected());
        a.provider.reset();
        QTRY_VERIFY(!b.presence.isOnline(ann.id));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeServer)
#include "tst_realtime_server.moc"
