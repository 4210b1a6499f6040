// The chat socket with several users: authentication, who receives which event, typing,
// presence, and that a repeated send is not broadcast again.
#include "ApiClient.h"
#include "EventSocket.h"
#include "ServerFixture.h"

#include <QTest>
#include <QUrl>

using namespace vantu::testing;

// Each private slot runs as one Qt test, in the order declared here, against a single server
// started in initTestCase, and all slots share the users and organisation made there. Every test
// opens its own sockets, and the unique_ptr owners close them when the test returns. Since sockets
// are opened fresh, a socket's frames hold only events sent after it connected.
class ServerChatSocketTest : public QObject
{
    Q_OBJECT

private slots:
    // Signs in four users and makes Alice create the organisation. Bob and Carol are then added,
    // but the outsider never is. The private "secret" channel gets Bob as its one listed member.
    // Alice, as its creator, also receives its events, as privateChannelEventsReachOnlyMembers
    // relies on.
    void initTestCase();

    void refusesBadTokensAndOutsiders_data();
    void refusesBadTokensAndOutsiders();
    void plainRequestsToTheSocketPathAreRefused();
    void privateChannelEventsReachOnlyMembers();
    void messageChangesArriveAsWholeRecords();
    void typingGoesToTheChannelsOtherMembers();
    void presenceFollowsFirstAndLastConnection();
    void statusChangesAreAnnounced();
    void repeatedSendIsNotBroadcastAgain();
    void droppingSocketsIsATestSwitch();
    void signingOutClosesTheSocket_data();
    void signingOutClosesTheSocket(); // last: moves the server's clock past every token's lifetime

private:
    // Builds the organisation's chat socket address with the token as a query parameter. An empty
    // org means the shared organisation.
    QUrl socketUrl(const QString &token, const QString &org = {}) const;
    // Returns nullptr when the handshake fails, so callers can QVERIFY the pointer and stop before
    // using it.
    std::unique_ptr<EventSocket> connectAs(const TestUser &user);
    QString messagesPath(const QString &channelId) const
    {
        return QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(m_org, channelId);
    }
    // Posts a top-level message, because the parent is sent as JSON null. client_msg_id is sent
    // only when one is given. The reply's object is returned, so a caller reads the new message's
    // "id" from it.
    QJsonObject post(const TestUser &user, const QString &channelId, const QString &body, const QString &clientId = {});
    // Matches a frame by its "type" and by the "id" inside its "data" object. Events that carry
    // the id under another key, such as "message.deleted" with "message_id", never match.
    static bool isMessage(const QJsonObject &frame, const char *type, const QString &id)
    {
        return frame.value(QStringLiteral("type")).toString() == QLatin1String(type) &&
               frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toString() == id;
    }

    // Owned by the test. It must be started before m_api is built on it.
    ServerFixture m_server;
    std::unique_ptr<ApiClient> m_api;
    // Filled once in initTestCase and read by every test. Their access tokens are what the sockets
    // and REST calls authenticate with.
    TestUser m_alice, m_bob, m_carol, m_outsider;
    // The organisation id and two channel ids. m_general is looked up by name rather than created.
    QString m_org, m_general, m_secret;
};

void ServerChatSocketTest::initTestCase()
{
    // Without a running server nothing else can work, so the whole case stops here if it fails.
    QVERIFY(m_server.start());
    m_api = std::make_unique<ApiClient>(m_server);
    m_alice = m_api->signIn(QStringLiteral("alice@example.com"));
    m_bob = m_api->signIn(QStringLiteral("bob@example.com"));
    m_carol = m_api->signIn(QStringLiteral("carol@example.com"));
    m_outsider = m_api->signIn(QStringLiteral("outsider@example.com"));
    m_org = m_api->createOrganization(m_alice, QStringLiteral("Socket Co"));
    QVERIFY(m_api->join(m_alice, m_org, m_bob));
    QVERIFY(m_api->join(m_alice, m_org, m_carol));
    m_general = m_api->channelId(m_alice, m_org, QStringLiteral("general"));
    // Members are passed by user id. The empty-id check below catches a refused creation.
    m_secret = m_api->createChannel(m_alice, m_org, QStringLiteral("secret"), QStringLiteral("private"), {m_bob.id});
    QVERIFY(!m_secret.isEmpty());
}

QUrl ServerChatSocketTest::socketUrl(const QString &token, const QString &org) const
{
    // The token is percent-encoded because it travels in the query string. With an empty token
    // this still yields "token=" with nothing after it, which the "no token" row relies on.
    QUrl url = m_server.url(QStringLiteral("/api/v1/organizations/%1/chat/ws?token=%2")
                                .arg(org.isEmpty() ? m_org : org, QString::fromLatin1(QUrl::toPercentEncoding(token))));
    // The fixture hands out a URL for the path, and only the scheme changes so the same host and
    // port take the WebSocket handshake.
    url.setScheme(QStringLiteral("ws"));
    return url;
}

std::unique_ptr<EventSocket> ServerChatSocketTest::connectAs(const TestUser &user)
{
    auto socket = std::make_unique<EventSocket>();
    if (!socket->open(socketUrl(user.accessToken)))
        return nullptr;
    return socket;
}

QJsonObject ServerChatSocketTest::post(const TestUser &user, const QString &channelId, const QString &body,
                                       const QString &clientId)
{
    QJsonObject request{{QStringLiteral("body"), body}, {QStringLiteral("parent_message_id"), QJsonValue::Null}};
    if (!clientId.isEmpty())
        request.insert(QStringLiteral("client_msg_id"), clientId);
    return m_api->post(messagesPath(channelId), request, user.accessToken).object();
}

void ServerChatSocketTest::refusesBadTokensAndOutsiders_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("closeCode");
    // Both an unknown token and an empty one are expected to close with 4401. A valid token from
    // someone outside the organisation is expected to close with 4403 instead.
    QTest::newRow("made-up token") << "made-up" << 4401;
    QTest::newRow("no token") << "" << 4401;
    QTest::newRow("not a member") << "outsider" << 4403;
}

void ServerChatSocketTest::refusesBadTokensAndOutsiders()
{
    QFETCH(QString, who);
    QFETCH(int, closeCode);
    // Only "outsider" is turned into a real token. Any other row value is sent as the token text
    // itself.
    const QString token = who == QLatin1String("outsider") ? m_outsider.accessToken : who;
    EventSocket socket;
    // The result of open is not checked. What is compared is the code the server closes the socket
    // with, which waitForClose returns.
    socket.open(socketUrl(token));
    QCOMPARE(socket.waitForClose(), closeCode);
}

void ServerChatSocketTest::plainRequestsToTheSocketPathAreRefused()
{
    // A plain HTTP GET with a valid token is sent to the socket path. The token is not
    // percent-encoded here, unlike in socketUrl.
    const ApiReply reply =
        m_api->get(QStringLiteral("/api/v1/organizations/%1/chat/ws?token=%2").arg(m_org, m_alice.accessToken));
    // 426 is HTTP's Upgrade Required. A non-empty detail shows the refusal is explained in the
    // body.
    QCOMPARE(reply.status, 426);
    QVERIFY(!reply.detail().isEmpty());
}

void ServerChatSocketTest::privateChannelEventsReachOnlyMembers()
{
    auto alice = connectAs(m_alice);
    auto bob = connectAs(m_bob);
    auto carol = connectAs(m_carol);
    QVERIFY(alice && bob && carol);

    // The private message is posted before the public one. The ordering argument below depends on
    // this order.
    const QJsonObject secret = post(m_alice, m_secret, QStringLiteral("for members only"));
    const QJsonObject open = post(m_alice, m_general, QStringLiteral("for everyone"));
    const QString secretId = secret.value(QStringLiteral("id")).toString();
    const QString openId = open.value(QStringLiteral("id")).toString();

    // Bob, a member of the secret channel, gets the full record. channel_id sits at the top of the
    // frame and the message fields sit under "data".
    const QJsonObject atBob =
        bob->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.created", secretId); });
    QCOMPARE(atBob.value(QStringLiteral("channel_id")).toString(), m_secret);
    QCOMPARE(atBob.value(QStringLiteral("data")).toObject().value(QStringLiteral("body")).toString(),
             QStringLiteral("for members only"));
    // The sender's own socket also receives the created event, so senders are not left out of
    // broadcasts.
    QVERIFY(!alice->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.created", secretId); }).isEmpty());

    // Events arrive in order, so once Carol has the later public message she would have had the private one.
    QVERIFY(!carol->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.created", openId); }).isEmpty());
    // Every frame Carol holds is checked, not just message events, so no event of any kind from
    // the private channel may reach her.
    for (const QJsonObject &frame : carol->frames())
        QVERIFY(frame.value(QStringLiteral("channel_id")).toString() != m_secret);
}

void ServerChatSocketTest::messageChangesArriveAsWholeRecords()
{
    auto bob = connectAs(m_bob);
    QVERIFY(bob);
    // Bob watches while Alice makes every change below, so each event is checked from a receiver
    // who did not act.
    const QString id =
        post(m_alice, m_general, QStringLiteral("watch me change")).value(QStringLiteral("id")).toString();
    const QString path = messagesPath(m_general) + QLatin1Char('/') + id;

    // The reaction endpoint is expected to answer 200 before any event is awaited.
    QCOMPARE(m_api
                 ->post(path + QStringLiteral("/reactions"), {{QStringLiteral("emoji"), QStringLiteral("🎉")}},
                        m_alice.accessToken)
                 .status,
             200);
    // The reaction event carries the whole message record, keyed by the message's id, rather than
    // the reaction alone. That is why its body can be compared.
    const QJsonObject reaction = bob->waitFor([&](const QJsonObject &f) { return isMessage(f, "reaction.added", id); });
    const QJsonObject record = reaction.value(QStringLiteral("data")).toObject();
    QCOMPARE(record.value(QStringLiteral("body")).toString(), QStringLiteral("watch me change"));
    // first() reads the only reaction entry, since Alice added just one emoji to this new message.
    const QJsonObject entry = record.value(QStringLiteral("reactions")).toArray().first().toObject();
    QCOMPARE(entry.value(QStringLiteral("user_ids")).toArray(), QJsonArray{m_alice.id});
    // The record is written for its receiver: Bob did not react.
    QCOMPARE(entry.value(QStringLiteral("reacted_by_me")).toBool(), false);

    // The reply status is not checked. The broadcast record's body shows that the edit took.
    m_api->patch(path, {{QStringLiteral("body"), QStringLiteral("changed")}}, m_alice.accessToken);
    const QJsonObject updated = bob->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.updated", id); });
    QCOMPARE(updated.value(QStringLiteral("data")).toObject().value(QStringLiteral("body")).toString(),
             QStringLiteral("changed"));

    m_api->post(path + QStringLiteral("/pin"), {}, m_alice.accessToken);
    const QJsonObject pinned = bob->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.pinned", id); });
    // A pinned message is expected to carry a pinned_at string in the broadcast record.
    QVERIFY(pinned.value(QStringLiteral("data")).toObject().value(QStringLiteral("pinned_at")).isString());

    m_api->del(path, m_alice.accessToken);
    // The delete event names the message by "message_id", which isMessage cannot match. So the
    // first deletion event is taken, and its channel and id are checked after it arrives.
    const QJsonObject deleted = bob->waitForType(QStringLiteral("message.deleted"));
    QCOMPARE(deleted.value(QStringLiteral("channel_id")).toString(), m_general);
    QCOMPARE(deleted.value(QStringLiteral("data")).toObject().value(QStringLiteral("message_id")).toString(), id);
}

void ServerChatSocketTest::typingGoesToTheChannelsOtherMembers()
{
    auto alice = connectAs(m_alice);
    auto bob = connectAs(m_bob);
    auto carol = connectAs(m_carol);
    QVERIFY(alice && bob && carol);
    // The parent message gives the typing event a real thread id to carry.
    const QString parent =
        post(m_alice, m_secret, QStringLiteral("thread here")).value(QStringLiteral("id")).toString();

    // The first typing notice is in the private channel and names a thread. The ping and a second
    // notice in the public channel follow it.
    alice->send({{QStringLiteral("type"), QStringLiteral("typing")},
                 {QStringLiteral("channel_id"), m_secret},
                 {QStringLiteral("thread_id"), parent}});
    alice->send({{QStringLiteral("type"), QStringLiteral("presence.ping")}});
    alice->send({{QStringLiteral("type"), QStringLiteral("typing")}, {QStringLiteral("channel_id"), m_general}});
    // Bob belongs to both channels, so he receives both notices. The first typing frame he sees
    // must be the secret one because it was sent first.
    const QJsonObject inThread = bob->waitForType(QStringLiteral("typing"));
    QCOMPARE(inThread.value(QStringLiteral("channel_id")).toString(), m_secret);
    QCOMPARE(inThread.value(QStringLiteral("data")).toObject().value(QStringLiteral("user_id")).toString(), m_alice.id);
    QCOMPARE(inThread.value(QStringLiteral("data")).toObject().value(QStringLiteral("thread_id")).toString(), parent);

    // Carol gets the public one only; it comes after the private one, so she would have had both.
    const QJsonObject atCarol = carol->waitForType(QStringLiteral("typing"));
    QCOMPARE(atCarol.value(QStringLiteral("channel_id")).toString(), m_general);
    // The public notice was sent without thread_id, and the event must leave the field out, not
    // fill it with a value.
    QVERIFY(!atCarol.value(QStringLiteral("data")).toObject().contains(QStringLiteral("thread_id")));

    // The typist hears nothing of their own typing: a later event is the next thing Alice sees of it.
    const QString marker = post(m_bob, m_general, QStringLiteral("marker")).value(QStringLiteral("id")).toString();
    // Waiting for Bob's later message to reach Alice makes sure any typing event addressed to her
    // would already be among her frames.
    QVERIFY(!alice->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.created", marker); }).isEmpty());
    for (const QJsonObject &frame : alice->frames())
        QVERIFY(frame.value(QStringLiteral("type")).toString() != QLatin1String("typing"));
}

void ServerChatSocketTest::presenceFollowsFirstAndLastConnection()
{
    auto alice = connectAs(m_alice);
    QVERIFY(alice);
    // Returns a predicate for one event type that matches only frames whose data.user_id is Bob's.
    // It is used both to wait and to count.
    auto isBob = [this](const char *type) {
        return [this, type](const QJsonObject &f) {
            return f.value(QStringLiteral("type")).toString() == QLatin1String(type) &&
                   f.value(QStringLiteral("data")).toObject().value(QStringLiteral("user_id")).toString() == m_bob.id;
        };
    };
    auto first = connectAs(m_bob);
    // Bob's first connection makes him come online, and Alice is told.
    QVERIFY(!alice->waitFor(isBob("presence.online")).isEmpty());
    auto second = connectAs(m_bob);
    QVERIFY(first && second);
    // With two sockets open, Bob is listed in the organisation's presence array of user ids.
    const QJsonArray online =
        m_api->get(QStringLiteral("/api/v1/organizations/%1/chat/presence").arg(m_org), m_alice.accessToken).array();
    QVERIFY(online.contains(m_bob.id));

    first->close();
    // Waiting for the close means the server has handled it before presence is read again.
    first->waitForClose();
    // One of Bob's sockets is still open, so he must still be listed as present.
    QVERIFY(m_api->get(QStringLiteral("/api/v1/organizations/%1/chat/presence").arg(m_org), m_alice.accessToken)
                .array()
                .contains(m_bob.id));
    second->close();
    // Closing the last socket is what takes Bob offline and sends the event to Alice.
    QVERIFY(!alice->waitFor(isBob("presence.offline")).isEmpty());
    QVERIFY(!m_api->get(QStringLiteral("/api/v1/organizations/%1/chat/presence").arg(m_org), m_alice.accessToken)
                 .array()
                 .contains(m_bob.id));
    // Bob went offline once: the first of his two sockets closing said nothing.
    int offline = 0;
    // Each match adds 1, since the predicate's bool converts to int. An offline event for the
    // first close would make the count 2.
    for (const QJsonObject &frame : alice->frames())
        offline += isBob("presence.offline")(frame);
    QCOMPARE(offline, 1);
}

void ServerChatSocketTest::statusChangesAreAnnounced()
{
    auto alice = connectAs(m_alice);
    QVERIFY(alice);
    // Carol sets her status over REST. Alice, who shares the organisation, should hear of it on
    // her socket.
    const ApiReply set = m_api->put(
        QStringLiteral("/api/v1/users/me/presence-status"),
        {{QStringLiteral("emoji"), QStringLiteral("🌴")}, {QStringLiteral("status_text"), QStringLiteral("Away")}},
        m_carol.accessToken);
    QCOMPARE(set.status, 200);
    const QJsonObject status =
        alice->waitForType(QStringLiteral("presence.status")).value(QStringLiteral("data")).toObject();
    QCOMPARE(status.value(QStringLiteral("user_id")).toString(), m_carol.id);
    QCOMPARE(status.value(QStringLiteral("emoji")).toString(), QStringLiteral("🌴"));
    QCOMPARE(status.value(QStringLiteral("status_text")).toString(), QStringLiteral("Away"));

    const QJsonArray statuses =
        m_api->get(QStringLiteral("/api/v1/organizations/%1/chat/presence-statuses").arg(m_org), m_alice.accessToken)
            .array();
    // contains compares whole objects, so the listed entry must hold exactly these three fields
    // with these values.
    QVERIFY(statuses.contains(QJsonObject{{QStringLiteral("user_id"), m_carol.id},
                                          {QStringLiteral("emoji"), QStringLiteral("🌴")},
                                          {QStringLiteral("status_text"), QStringLiteral("Away")}}));

    // Clears the status with a null emoji and an empty text.
    m_api->put(QStringLiteral("/api/v1/users/me/presence-status"),
               {{QStringLiteral("emoji"), QJsonValue::Null}, {QStringLiteral("status_text"), QString()}},
               m_carol.accessToken);
    const QJsonObject cleared =
        alice->waitForType(QStringLiteral("presence.status")).value(QStringLiteral("data")).toObject();
    QVERIFY(cleared.value(QStringLiteral("emoji")).isNull());
    // An empty status_text is announced as null, the same as the emoji.
    QVERIFY(cleared.value(QStringLiteral("status_text")).isNull());
}

void ServerChatSocketTest::repeatedSendIsNotBroadcastAgain()
{
    auto bob = connectAs(m_bob);
    QVERIFY(bob);
    // client_msg_id is the client's own id for the send. Posting again with the same one must
    // return the first message's id, not a new message.
    const QString id = post(m_alice, m_general, QStringLiteral("once"), QStringLiteral("client-1"))
                           .value(QStringLiteral("id"))
                           .toString();
    QCOMPARE(post(m_alice, m_general, QStringLiteral("once"), QStringLiteral("client-1"))
                 .value(QStringLiteral("id"))
                 .toString(),
             id);
    // This message has no client id and comes after both sends, so once Bob has it, any second
    // broadcast of the first message would already have reached him.
    const QString marker = post(m_alice, m_general, QStringLiteral("after")).value(QStringLiteral("id")).toString();
    QVERIFY(!bob->waitFor([&](const QJsonObject &f) { return isMessage(f, "message.created", marker); }).isEmpty());
    int copies = 0;
    for (const QJsonObject &frame : bob->frames())
        copies += isMessage(frame, "message.created", id);
    // Exactly one created event for the message, even though it was sent twice.
    QCOMPARE(copies, 1);
    for (const QJsonObject &frame : bob->frames()) {
        // The broadcast copy keeps the client_msg_id, so the sender's other clients can match it
        // to their pending send.
        if (isMessage(frame, "message.created", id))
            QCOMPARE(frame.value(QStringLiteral("data")).toObject().value(QStringLiteral("client_msg_id")).toString(),
                     QStringLiteral("client-1"));
    }
}

void ServerChatSocketTest::droppingSocketsIsATestSwitch()
{
    auto bob = connectAs(m_bob);
    QVERIFY(bob);
    // The development fault switch is called without a token. With "refuse" set it closes existing
    // sockets and refuses new ones.
    QCOMPARE(m_api->post(QStringLiteral("/api/v1/dev/faults/drop-sockets"), {{QStringLiteral("refuse"), true}}).status,
             204);
    // Bob's open socket is dropped by the switch.
    bob->waitForClose();
    EventSocket refused;
    refused.open(socketUrl(m_bob.accessToken));
    // While the switch is on, a new connection is closed with the standard going-away code rather
    // than an authentication code.
    QCOMPARE(refused.waitForClose(), int(QWebSocketProtocol::CloseCodeGoingAway));
    // Deleting the faults resource turns every fault switch off. A fresh connection then succeeds,
    // and the socket is discarded at once.
    QCOMPARE(m_api->del(QStringLiteral("/api/v1/dev/faults")).status, 204);
    QVERIFY(connectAs(m_bob));
}

void ServerChatSocketTest::signingOutClosesTheSocket_data()
{
    QTest::addColumn<bool>("tokenExpired");
    QTest::newRow("token still valid") << false;
    // Both rows expect the same 4401 close. The expired row shows that logout closes the socket
    // even when the socket's token has already run out.
    QTest::newRow("token expired meanwhile") << true; // the socket outlived its token, not its session
}

void ServerChatSocketTest::signingOutClosesTheSocket()
{
    QFETCH(bool, tokenExpired);
    // An ApiClient of its own signs this user in. Its logout below is the one that must close the
    // socket.
    ApiClient device(m_server);
    // int(tokenExpired) makes the address "leaving-0" or "leaving-1", so each row signs in a new
    // user.
    const TestUser user = device.signIn(QStringLiteral("leaving-%1@example.com").arg(int(tokenExpired)));
    // The owner adds the user, because only members may open the organisation's socket.
    QVERIFY(m_api->join(m_alice, m_org, user));
    auto socket = connectAs(user);
    QVERIFY(socket);
    // Its own arrival announced: the server holds the connection.
    QVERIFY(!socket
                 ->waitFor([&](const QJsonObject &f) {
                     // The user's own presence.online event coming back shows the server has
                     // registered this connection before logout is sent.
                     return f.value(QStringLiteral("type")).toString() == QLatin1String("presence.online") &&
                            f.value(QStringLiteral("data")).toObject().value(QStringLiteral("user_id")).toString() ==
                                user.id;
                 })
                 .isEmpty());
    // The clock advance happens only in the expired row, and this is the slot the class declares
    // last for that reason.
    if (tokenExpired)
        QCOMPARE(m_api->post(QStringLiteral("/api/v1/dev/clock/advance"), {{QStringLiteral("seconds"), 901}}).status,
                 200);
    // As the client signs out: the refresh cookie only, no bearer token.
    QCOMPARE(device.request("POST", QStringLiteral("/api/v1/auth/logout")).status, 204);
    // Logout must close the socket with the same 4401 code used for a bad token.
    QCOMPARE(socket->waitForClose(), 4401);
}

QTEST_MAIN(ServerChatSocketTest)
#include "tst_server_chat_socket.moc"
