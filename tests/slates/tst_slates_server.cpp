/*
 * Exercises a live collaboration server end to end over WebSockets: refusals and their close
 * codes, convergence of shared CRDT text, awareness cursors, reconnection after dropped sockets,
 * tolerance of malformed frames, chat events, session deletion, loss of access and persistence
 * across a restart. initTestCase starts the shared ServerFixture, signs in two users and creates
 * one slate for each, and most tests then reuse m_server, m_ada and m_slate, so the shared slate's
 * text carries over from test to test. Two tests run a local QWebSocketServer in place of the real
 * one to watch exactly which frames and close codes a CodeSessionProvider produces. Delivery is
 * asynchronous, so almost every check polls with a QTRY macro or qWaitFor under a timeout.
 */
#include "SlateTestSupport.h"
#include "StreamPeer.h"

#include "realtime/CodeSessionProvider.h"
#include "realtime/CodeSessionStream.h"

#include <Crdt.h>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace vantu;
using realtime::CodeSessionProvider;
using realtime::CodeSessionStream;

namespace {

using Peer = StreamPeer;

// Opens a raw socket and waits until the server closes it; returns the close code (-1: stayed open).
int closeCodeFor(const QString &url)
{
    // The flag is set only from the disconnected signal, so qWaitFor spins the event loop until
    // the server ends the connection or ten seconds pass; a socket that is admitted and kept open
    // yields -1, which matches none of the expected close codes.
    QWebSocket socket;
    bool closed = false;
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
    socket.open(QUrl(url));
    if (!QTest::qWaitFor([&] { return closed; }, 10000))
        return -1;
    return int(socket.closeCode());
}

} // namespace

// Qt runs private slots in declaration order, so later tests inherit the text earlier ones left in
// m_slate, and documentSurvivesRestart, which stops and restarts the server, is declared last.
class SlatesServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusals_data();
    void refusals();
    void providerStopsAfterRefusal();
    void twoProvidersConverge();
    void attachmentPublishesTheStream();
    void cursorsReachOthersAndLeaveWithThem();
    void droppedSocketsReconnectAndCatchUp();
    void badFramesAreDropped();
    void chatEventsFollowEditing();
    void deletingASessionEndsItsStreams();
    void destroyWhileConnectingClosesAfterOpen();
    void frameRulesAgainstAFakeServer();
    void cursorsSpeakOnlyForTheirOwnClients();
    void socketsCloseWhenStandingEnds_data();
    void socketsCloseWhenStandingEnds();
    void documentSurvivesRestart();

private:
    // Goes through CodeSessionStream::streamUrl, so the tests connect to the same address the
    // client code would build for a slate and token.
    QString url(const Slate &slate, const QString &token) const
    {
        return CodeSessionStream::streamUrl(m_server.wsBaseUrl(), slate.orgId, slate.sessionId, token);
    }

    ServerFixture m_server;
    // Created in initTestCase only after the server has started, which is why the clients are held
    // by pointer instead of being built with the test object.
    std::unique_ptr<RestClient> m_ada;
    std::unique_ptr<RestClient> m_bob;
    Slate m_slate;    // Ada's
    Slate m_bobSlate; // Bob's, in his own organisation
};

void SlatesServerTest::initTestCase()
{
    QVERIFY2(m_server.start(), "the server did not start");
    m_ada = std::make_unique<RestClient>(m_server.baseUrl());
    m_bob = std::make_unique<RestClient>(m_server.baseUrl());
    QVERIFY(m_ada->signIn(QStringLiteral("ada@example.com")));
    QVERIFY(m_bob->signIn(QStringLiteral("bob@example.com")));
    m_slate = createSlate(*m_ada, QStringLiteral("acme"));
    m_bobSlate = createSlate(*m_bob, QStringLiteral("bobs"));
    // Every later test builds its paths from these ids, so an empty one is caught here, before any
    // test runs against a blank path.
    QVERIFY(!m_slate.sessionId.isEmpty());
    QVERIFY(!m_bobSlate.sessionId.isEmpty());
}

void SlatesServerTest::refusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("closeCode");
    // The query is appended directly after "ws", so it must be empty or begin with "?"; for
    // example "?token=BOB" yields ".../code-sessions/<id>/ws?token=BOB".
    const auto path = [](const Slate &s, const QString &query) {
        return QStringLiteral("/api/v1/organizations/%1/code-sessions/%2/ws%3").arg(s.orgId, s.sessionId, query);
    };
    // Tokens are filled in by the test: ADA and BOB stand for their access tokens.
    QTest::newRow("no token") << path(m_slate, QString()) << 4401;
    QTest::newRow("empty token") << path(m_slate, QStringLiteral("?token=")) << 4401;
    QTest::newRow("bad token") << path(m_slate, QStringLiteral("?token=not-a-token")) << 4401;
    // Bob's token is valid here, so the refusal moves from 4401 (token problems) to 4403 (no
    // access to this organisation).
    QTest::newRow("not a member of the organisation") << path(m_slate, QStringLiteral("?token=BOB")) << 4403;
    // Bob's own organisation id is combined with Ada's session id, so Bob belongs to the
    // organisation in the path but the session does not.
    Slate elsewhere = m_bobSlate;
    elsewhere.sessionId = m_slate.sessionId;
    QTest::newRow("session of another organisation") << path(elsewhere, QStringLiteral("?token=BOB")) << 4403;
    Slate unknown = m_slate;
    unknown.sessionId = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // With Ada's valid token, a session id that names no session is refused with 4403, the same
    // code as a forbidden one, not 4401.
    QTest::newRow("unknown session") << path(unknown, QStringLiteral("?token=ADA")) << 4403;
}

void SlatesServerTest::refusals()
{
    QFETCH(QString, path);
    QFETCH(int, closeCode);
    // The substitution is case-sensitive, so the rows with no token, an empty token or
    // "not-a-token" contain neither placeholder and pass through unchanged.
    path.replace(QStringLiteral("ADA"), m_ada->token).replace(QStringLiteral("BOB"), m_bob->token);
    QCOMPARE(closeCodeFor(m_server.wsBaseUrl() + path), closeCode);
}

void SlatesServerTest::providerStopsAfterRefusal()
{
    // Covers one 4401 refusal and one 4403 refusal; for both, the provider must report exactly
    // "connecting" and then "offline" and must not schedule a retry.
    for (const QString &token : {QStringLiteral("not-a-token"), m_bob->token}) {
        Peer peer(url(m_slate, token));
        QStringList reports;
        // onStatus returns a callable that removes the listener; it is called at the end of each
        // pass, before the reports list it writes to goes out of scope.
        const auto unsubscribe = peer.provider.onStatus([&](const QString &status) { reports << status; });
        peer.provider.connect();
        QTRY_COMPARE_WITH_TIMEOUT(peer.provider.status(), QStringLiteral("offline"), 10000);
        QCOMPARE(reports, (QStringList{QStringLiteral("connecting"), QStringLiteral("offline")}));
        QVERIFY(!peer.provider.connected());
        QVERIFY(!peer.provider.reconnectPending());
        unsubscribe();
    }
}

void SlatesServerTest::twoProvidersConverge()
{
    // Both peers use the same token, so one user holds two connections, and the server counts
    // both, as the check on active_connection_count further down shows.
    Peer a(url(m_slate, m_ada->token));
    Peer b(url(m_slate, m_ada->token));
    a.provider.connect();
    b.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(a.synced() && b.synced(), 10000);
    QVERIFY(a.provider.connected());

    // Only the refusal tests run before this one, so the shared text starts out empty, which the
    // exact comparison with "» hello world" below confirms.
    QVERIFY(a.doc.getText("content").insert(0, std::string_view("hello")).ok());
    QTRY_COMPARE_WITH_TIMEOUT(b.text(), QStringLiteral("hello"), 10000);

    // Concurrent edits on both sides, then a delete that spans both authors.
    QVERIFY(a.doc.getText("content").insert(5, std::string_view(" world")).ok());
    QVERIFY(b.doc.getText("content").insert(0, std::string_view("» ")).ok());
    // Waits for agreement and for the full length: "» " has 2 characters, "hello" 5 and " world"
    // 6, giving 13.
    QTRY_VERIFY_WITH_TIMEOUT(a.text() == b.text() && a.text().size() == 13, 10000);
    QCOMPARE(a.text(), QStringLiteral("» hello world"));
    // On "» hello world", removing 7 positions starting at 1 drops " hello " and leaves "»world",
    // so "»" counts as a single position here rather than as its UTF-8 bytes.
    QVERIFY(b.doc.getText("content").remove(1, 7).ok());
    QTRY_COMPARE_WITH_TIMEOUT(a.text(), QStringLiteral("»world"), 10000);
    // Equal state vectors show that both documents hold the same operations, not merely the same
    // visible text.
    QCOMPARE(a.doc.stateVector(), b.doc.stateVector());

    const QJsonValue record = m_ada->call("GET", sessionPath(m_slate));
    QCOMPARE(record["active_connection_count"].toInt(), 2);
    // last_active_at may be filled in later than the count, so a null on the first read is
    // followed by up to five seconds of polling.
    QVERIFY(
        !record["last_active_at"].isNull() ||
        QTest::qWaitFor([&] { return !m_ada->call("GET", sessionPath(m_slate))["last_active_at"].isNull(); }, 5000));
}

void SlatesServerTest::attachmentPublishesTheStream()
{
    QString token;
    // The lambda reads token by reference at each attach, so the test can attach once with no
    // token and again after setting Ada's.
    CodeSessionStream stream([&] { return token; });
    stream.setWsBaseUrl(m_server.wsBaseUrl());

    // No stored token: nothing attached, "connecting" for as long as it stays.
    stream.attach(m_slate.orgId, m_slate.sessionId);
    // With an empty token, attach builds no document or awareness, and while nothing is attached
    // the status reads "connecting".
    QVERIFY(!stream.attached());
    QVERIFY(!stream.ydoc());
    QCOMPARE(stream.status(), QStringLiteral("connecting"));
    QVERIFY(!stream.connected());

    token = m_ada->token;
    stream.attach(m_slate.orgId, m_slate.sessionId);
    // Both objects exist as soon as attach returns, before the connection has finished.
    QVERIFY(stream.ydoc() && stream.awareness());
    QTRY_VERIFY_WITH_TIMEOUT(stream.connected(), 10000);
    QCOMPARE(stream.status(), QStringLiteral("synced"));
    QVERIFY(!QString::fromStdString(stream.ydoc()->getText("content").toString()).isEmpty()); // earlier tests' text

    QSignalSpy changed(&stream, &CodeSessionStream::streamChanged);
    stream.attach(m_bobSlate.orgId, m_bobSlate.sessionId); // another slate: a new stream (refused for Ada)
    // The count is checked without waiting, so switching slates emits streamChanged synchronously:
    // once on detaching and once on attaching the new stream.
    QCOMPARE(changed.count(), 2);                          // detached, attached
    QCOMPARE(stream.status(), QStringLiteral("connecting"));
    // Ada has no access to Bob's organisation, so the new stream is refused and settles at
    // "offline".
    QTRY_COMPARE_WITH_TIMEOUT(stream.status(), QStringLiteral("offline"), 10000);
    stream.detach();
    QVERIFY(!stream.ydoc());
    // After detach the status falls back to "connecting", the same as before anything was
    // attached.
    QCOMPARE(stream.status(), QStringLiteral("connecting"));
}

void SlatesServerTest::cursorsReachOthersAndLeaveWithThem()
{
    // Held by pointer so that a can be destroyed partway through the test, which is how leaving is
    // simulated.
    auto a = std::make_unique<Peer>(url(m_slate, m_ada->token));
    Peer b(url(m_slate, m_ada->token));
    a->provider.connect();
    b.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(a->synced() && b.synced(), 10000);
    const uint64_t aId = a->doc.clientId();
    // Yields null both when the peer holds no state for a's client id and when that state has no
    // "cursor" field, so one test covers arrival and withdrawal alike.
    const auto cursorOf = [aId](const Peer &peer) -> const crdt::JsonValue * {
        const auto &states = peer.provider.awareness().states();
        const auto it = states.find(aId);
        return it == states.end() ? nullptr : it->second.find("cursor");
    };

    auto text = a->doc.getText("content");
    // Relative positions at 0 and at the current length describe a selection that spans the whole
    // text.
    const crdt::JsonValue cursor =
        crdt::JsonValue::object({{"anchor", text.relativePosition(0).toJsonValue()},
                                 {"head", text.relativePosition(text.length()).toJsonValue()}});
    a->provider.awareness().setLocalStateField("cursor", cursor);
    QTRY_VERIFY_WITH_TIMEOUT(cursorOf(b) != nullptr, 10000);
    QVERIFY(*cursorOf(b) == cursor);

    // Someone joining later is shown the cursors already there.
    Peer c(url(m_slate, m_ada->token));
    c.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(cursorOf(c) != nullptr, 10000);

    // Leaving withdraws the cursor everywhere.
    a.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!cursorOf(b) && !cursorOf(c), 10000);
}

void SlatesServerTest::droppedSocketsReconnectAndCatchUp()
{
    Peer a(url(m_slate, m_ada->token));
    Peer b(url(m_slate, m_ada->token));
    a.provider.connect();
    b.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(a.synced() && b.synced(), 10000);

    // The fault endpoint drops the server's sockets; unlike a refusal, both providers must go
    // offline with a reconnect still pending.
    m_ada->call("POST", QStringLiteral("/dev/faults/drop-sockets"));
    QTRY_VERIFY_WITH_TIMEOUT(
        a.provider.status() == QLatin1String("offline") && b.provider.status() == QLatin1String("offline"), 10000);
    QVERIFY(a.provider.reconnectPending());
    // Edits made while offline stay local and travel in the next sync exchange.
    QVERIFY(a.doc.getText("content").insert(0, std::string_view("[a offline]")).ok());
    QVERIFY(b.doc.getText("content").insert(0, std::string_view("[b offline]")).ok());
    // Reconnection happens without the test asking for it; reaching "synced" again means the sync
    // exchange that carries the offline edits has run.
    QTRY_VERIFY_WITH_TIMEOUT(a.synced() && b.synced(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        a.text() == b.text() && a.text().contains("[a offline]") && a.text().contains("[b offline]"), 10000);
    QCOMPARE(a.doc.stateVector(), b.doc.stateVector());
}

void SlatesServerTest::badFramesAreDropped()
{
    // A raw socket is used so that bytes no provider would send can reach the server.
    QWebSocket socket;
    QList<QByteArray> received;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) { received << frame; });
    socket.open(QUrl(url(m_slate, m_ada->token)));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
    QCOMPARE(received.first().left(2), QByteArray::fromHex("0000")); // the server's own sync step 1

    const QList<QByteArray> bad{
        QByteArray::fromHex("0002 03 ffffff"),       // an update that is not one
        QByteArray::fromHex("0002 ffffffff0f 01"),   // a length field claiming 4 GiB
        QByteArray::fromHex("0009 00"),              // an unknown sync message
        QByteArray::fromHex("01 05 01 02 00 01 7b"), // awareness whose JSON is cut
        QByteArray::fromHex("ff"),                   // a varuint that never ends
        QByteArray(),
    };
    // All bad frames are sent back to back, without waiting between them, and none may close the
    // connection.
    for (const QByteArray &frame : bad)
        socket.sendBinaryMessage(frame);
    // Cleared before the probe, so only replies that arrive after the bad frames are examined.
    received.clear();
    socket.sendBinaryMessage(QByteArray::fromHex("00000100")); // sync step 1 of an empty document
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
    // A well-formed reply to the probe shows that the connection still handles messages after the
    // bad frames.
    QCOMPARE(received.first().left(2), QByteArray::fromHex("0001"));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void SlatesServerTest::chatEventsFollowEditing()
{
    QWebSocket chat;
    QList<QJsonObject> events;
    QObject::connect(&chat, &QWebSocket::textMessageReceived,
                     [&](const QString &text) { events << QJsonDocument::fromJson(text.toUtf8()).object(); });
    // The chat socket for Ada's organisation receives the channel events as JSON text; each one is
    // parsed into events.
    chat.open(QUrl(m_server.wsBaseUrl() +
                   QStringLiteral("/api/v1/organizations/%1/chat/ws?token=%2").arg(m_slate.orgId, m_ada->token)));
    QTRY_COMPARE_WITH_TIMEOUT(chat.state(), QAbstractSocket::ConnectedState, 10000);

    // A slate of its own: nobody has edited it yet.
    Slate plans = m_slate;
    // A new session gives events a session id of its own, so nothing from earlier tests on m_slate
    // can match.
    plans.sessionId =
        m_ada
            ->call("POST",
                   QStringLiteral("/organizations/%1/channels/%2/code-sessions").arg(plans.orgId, plans.channelId),
                   {{"title", "Plans"}})["id"]
            .toString();
    Peer peer(url(plans, m_ada->token));
    peer.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(peer.synced(), 10000);
    // Returns the first event of the type for this session, or an empty object; the QTRY checks
    // below poll it until it appears.
    const auto find = [&](const QString &type) {
        for (const QJsonObject &event : events)
            if (event["type"].toString() == type && event["data"]["session_id"].toString() == plans.sessionId)
                return event;
        return QJsonObject();
    };
    // Joining changes the connection count, which the channel hears about.
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("code_session.updated")).isEmpty(), 10000);
    // The update that follows a join carries only the session id in its data.
    QCOMPARE(find(QStringLiteral("code_session.updated"))["data"].toObject(),
             (QJsonObject{{"session_id", plans.sessionId}}));

    QVERIFY(peer.doc.getText("content").insert(0, std::string_view("typing…")).ok());
    const QJsonObject expectedData{{"user_id", m_ada->userId}, {"session_id", plans.sessionId}, {"title", "Plans"}};
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("code_session.editing")).isEmpty(), 10000);
    QCOMPARE(find(QStringLiteral("code_session.editing"))["channel_id"].toString(), m_slate.channelId);
    QCOMPARE(find(QStringLiteral("code_session.editing"))["data"].toObject(), expectedData);
    // Checked right after the editing event arrives: "changed" must not have been sent yet.
    QVERIFY(find(QStringLiteral("code_session.changed")).isEmpty());

    // Once the user stops, the channel is told the slate changed.
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("code_session.changed")).isEmpty(), 15000);
    QCOMPARE(find(QStringLiteral("code_session.changed"))["channel_id"].toString(), m_slate.channelId);
    QCOMPARE(find(QStringLiteral("code_session.changed"))["data"].toObject(), expectedData);
}

void SlatesServerTest::deletingASessionEndsItsStreams()
{
    // A separate session, so deleting it leaves m_slate untouched for later tests.
    Slate doomed = m_slate;
    doomed.sessionId =
        m_ada
            ->call("POST",
                   QStringLiteral("/organizations/%1/channels/%2/code-sessions").arg(doomed.orgId, doomed.channelId),
                   {{"title", "Scratch"}})["id"]
            .toString();
    Peer peer(url(doomed, m_ada->token));
    peer.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(peer.synced(), 10000);
    int status = 0;
    m_ada->call("DELETE", sessionPath(doomed), {}, &status);
    QCOMPARE(status, 204);
    QTRY_COMPARE_WITH_TIMEOUT(peer.provider.status(), QStringLiteral("offline"), 10000);
    // Deleting the session ends the stream for good: offline with no retry scheduled.
    QVERIFY(!peer.provider.reconnectPending());
}

void SlatesServerTest::destroyWhileConnectingClosesAfterOpen()
{
    // A server of our own that records how each connection ended.
    QWebSocketServer fake(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
    QList<int> serverSideCloseCodes;
    int opened = 0;
    // Counts each accepted connection and records the code it closed with; the socket is released
    // with deleteLater from its own disconnected handler.
    QObject::connect(&fake, &QWebSocketServer::newConnection, [&] {
        QWebSocket *socket = fake.nextPendingConnection();
        ++opened;
        QObject::connect(socket, &QWebSocket::disconnected, [&, socket] {
            serverSideCloseCodes << int(socket->closeCode());
            socket->deleteLater();
        });
    });
    {
        crdt::Doc doc;
        CodeSessionProvider provider(QStringLiteral("ws://127.0.0.1:%1/x").arg(fake.serverPort()), doc);
        provider.connect();
        // destroy is called right after connect, while the socket is still opening, and no
        // reconnect may be left scheduled.
        provider.destroy();
        QVERIFY(!provider.reconnectPending());
    } // the provider is gone; its socket finishes on its own
    // Exactly one connection must have been made, and it must end with 1000, the normal WebSocket
    // closure, after opening, rather than being aborted.
    QTRY_COMPARE_WITH_TIMEOUT(serverSideCloseCodes, QList<int>{1000}, 10000);
    QCOMPARE(opened, 1);
}

void SlatesServerTest::frameRulesAgainstAFakeServer()
{
    // Wraps the crdt byte vectors as QByteArray so they can be sent over the socket.
    const auto bytes = [](const std::vector<uint8_t> &v) {
        return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
    };
    QWebSocketServer fake(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
    QList<QWebSocket *> connections;
    QList<QByteArray> sent; // by the provider, in order
    // Records every frame the provider sends, in arrival order, so the test can check the exact
    // sequence.
    QObject::connect(&fake, &QWebSocketServer::newConnection, [&] {
        QWebSocket *socket = fake.nextPendingConnection();
        connections << socket;
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) { sent << frame; });
    });

    crdt::Doc doc;
    CodeSessionProvider provider(QStringLiteral("ws://127.0.0.1:%1/slate").arg(fake.serverPort()), doc);
    provider.connect();
    // On open: sync step 1 of the empty document, then the own awareness state {}.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 10000);
    QCOMPARE(sent[0], QByteArray::fromHex("00000100"));
    QCOMPARE(sent[1].at(0), '\x01'); // awareness
    QCOMPARE(sent[1].at(2), '\x01'); // one entry: this client
    QVERIFY(sent[1].endsWith("\x02{}"));
    // Opening the socket alone does not make the provider synced; that waits for the server's
    // answer.
    QCOMPARE(provider.status(), QStringLiteral("connecting"));

    // A second document plays the server side and produces the sync messages sent to the provider.
    crdt::Doc server;
    QVERIFY(server.getText("content").insert(0, std::string_view("hello")).ok());
    QWebSocket *socket = connections.first();
    // The server's step 1 gets exactly one step 2; its step 2 and update get nothing back.
    socket->sendBinaryMessage(bytes(crdt::encodeSyncStep1(server.encodeStateVector())));
    socket->sendBinaryMessage(bytes(crdt::encodeSyncStep2(server.encodeStateAsUpdate())));
    QTRY_COMPARE_WITH_TIMEOUT(provider.status(), QStringLiteral("synced"), 10000);
    QCOMPARE(QString::fromStdString(doc.getText("content").toString()), QStringLiteral("hello"));
    // Capturing the state vector before the "!" edit lets encodeStateAsUpdate(before) send only
    // that edit as an incremental update.
    const crdt::StateVector before = server.stateVector();
    QVERIFY(server.getText("content").insert(5, std::string_view("!")).ok());
    socket->sendBinaryMessage(bytes(crdt::encodeUpdateFrame(server.encodeStateAsUpdate(before))));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(doc.getText("content").toString()), QStringLiteral("hello!"),
                              10000);

    // A bad update is logged and dropped; the stream stays up.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Caught error while handling a Yjs update")));
    socket->sendBinaryMessage(QByteArray::fromHex("000203ffffff"));
    // A local edit goes out once, right after the one step 2 answer: nothing was echoed between.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, 10000);
    QCOMPARE(sent[2].left(2), QByteArray::fromHex("0001"));
    QVERIFY(doc.getText("content").insert(0, std::string_view(">")).ok());
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 4, 10000);
    QCOMPARE(sent[3].left(2), QByteArray::fromHex("0002"));
    // The payload of the provider's reply, after its three leading bytes, must apply cleanly to
    // the server-side document.
    QVERIFY(server
                .applyUpdate(crdt::ByteView(reinterpret_cast<const uint8_t *>(sent[2].constData()) + 3,
                                            size_t(sent[2].size() - 3)))
                .ok());
    // Neither the bad update nor the local edit moves the provider out of "synced".
    QCOMPARE(provider.status(), QStringLiteral("synced"));

    // A broken connection is retried; a 4403 is not.
    socket->abort();
    QTRY_COMPARE_WITH_TIMEOUT(provider.status(), QStringLiteral("offline"), 10000);
    QVERIFY(provider.reconnectPending());
    QTRY_COMPARE_WITH_TIMEOUT(connections.size(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(provider.connected(), 10000);
    QCOMPARE(provider.status(), QStringLiteral("offline")); // until the next step 2
    // Closing the reconnected socket with 4403 must leave the provider disconnected with no
    // further retry.
    connections.last()->close(QWebSocketProtocol::CloseCode(4403));
    QTRY_VERIFY_WITH_TIMEOUT(!provider.connected(), 10000);
    QVERIFY(!provider.reconnectPending());
}

void SlatesServerTest::cursorsSpeakOnlyForTheirOwnClients()
{
    int status = 0;
    // Sets the account's full name so the test can check that the server adds it to awareness
    // states.
    m_ada->call("PATCH", QStringLiteral("/users/me"), {{"full_name", "Ada Lovelace"}}, &status);
    QCOMPARE(status, 200);
    Peer a(url(m_slate, m_ada->token));
    Peer watcher(url(m_slate, m_ada->token));
    a.provider.connect();
    watcher.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(a.synced() && watcher.synced(), 10000);
    const uint64_t aId = a.doc.clientId();
    // Setting any field publishes a's state, which is what the watcher waits for.
    a.provider.awareness().setLocalStateField("cursor", crdt::JsonValue::null());
    const auto &seen = watcher.provider.awareness().states();
    QTRY_VERIFY_WITH_TIMEOUT(seen.count(aId) > 0, 10000);
    const auto nameOf = [&](uint64_t client) {
        const crdt::JsonValue *user = seen.at(client).find("user");
        const crdt::JsonValue *name = user ? user->find("name") : nullptr;
        return name ? QString::fromStdString(name->asString()) : QString();
    };
    // Named by the account, though the client never said.
    QCOMPARE(nameOf(aId), QStringLiteral("Ada Lovelace"));
    // Snapshots of a's state and clock, compared after each intruding frame to prove nothing
    // changed.
    const crdt::JsonValue aState = seen.at(aId);
    const uint64_t aClock = *a.provider.awareness().clockOf(aId);

    // Another connection tries to move, rename and remove a's cursor, each time alongside an
    // entry for an id of its own, which still counts.
    QWebSocket intruder;
    QList<QByteArray> received;
    QObject::connect(&intruder, &QWebSocket::binaryMessageReceived, [&](const QByteArray &f) { received << f; });
    intruder.open(QUrl(url(m_slate, m_ada->token)));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 10000);
    const uint64_t ownId = aId + 1;
    const std::vector<const char *> foreign = {R"({"cursor":{"anchor":null,"head":null},"user":{"name":"Bob"}})",
                                               "null"};
    // Round 1 claims a new cursor and name for a; round 2 sends a null state for a, which would
    // remove it. Both use clocks ahead of a's own.
    for (uint64_t round = 1; round <= foreign.size(); ++round) {
        crdt::Encoder update;
        // An awareness update holds a count followed by one client id, clock and JSON string per
        // entry; here there are two entries.
        update.writeVarUint(2);
        update.writeVarUint(aId);
        // For example, with aClock 3 the claims carry clocks 13 and 23, both newer than a's, so
        // only the rule about whose entry it is can reject them.
        update.writeVarUint(aClock + 10 * round);
        update.writeVarString(std::string_view(foreign[round - 1]));
        update.writeVarUint(ownId);
        update.writeVarUint(round);
        update.writeVarString(std::string_view(R"({"user":{"name":"Bob","color":"#123456"}})"));
        const crdt::Bytes frame = crdt::encodeAwarenessFrame(update.bytes());
        intruder.sendBinaryMessage(QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size())));
        // The watcher seeing the intruder's own clock reach the round number shows the frame was
        // processed, so the check on a's state below is meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.provider.awareness().clockOf(ownId) == round, 10000);
        // The intruder connects with Ada's token, so its claimed name "Bob" is replaced with the
        // account's name, while its colour is kept as sent.
        QCOMPARE(nameOf(ownId), QStringLiteral("Ada Lovelace"));
        QVERIFY(seen.count(aId) > 0);
        QCOMPARE(seen.at(aId), aState);
    }
    const crdt::JsonValue *colour = seen.at(ownId).find("user")->find("color");
    QCOMPARE(QString::fromStdString(colour->asString()), QStringLiteral("#123456"));
}

void SlatesServerTest::socketsCloseWhenStandingEnds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("closeCode");
    QTest::newRow("signed out") << "sign-out" << 4401;
    QTest::newRow("removed from the private channel") << "remove" << 4403;
    QTest::newRow("channel deleted") << "delete-channel" << 4403;
}

void SlatesServerTest::socketsCloseWhenStandingEnds()
{
    QFETCH(QString, change);
    QFETCH(int, closeCode);
    // Each row signs in its own guest, so losing access in one row cannot affect another.
    const QString email = QStringLiteral("guest-%1@example.com").arg(change);
    RestClient guest(m_server.baseUrl());
    QVERIFY(guest.signIn(email));
    QVERIFY(joinOrganisation(*m_ada, guest, m_slate.orgId, email));
    Slate slate = m_slate;
    // A private channel whose only listed member is the guest, so removing the guest or deleting
    // the channel takes away access to its session.
    slate.channelId =
        m_ada
            ->call("POST", QStringLiteral("/organizations/%1/channels").arg(slate.orgId),
                   {{"name", change}, {"type", "private"}, {"member_ids", QJsonArray{guest.userId}}})["id"]
            .toString();
    slate.sessionId =
        m_ada
            ->call("POST",
                   QStringLiteral("/organizations/%1/channels/%2/code-sessions").arg(slate.orgId, slate.channelId),
                   {{"title", "Private notes"}})["id"]
            .toString();
    QVERIFY(!slate.sessionId.isEmpty());

    QWebSocket socket;
    bool greeted = false; // the server's sync step 1: the connection is admitted
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&] { greeted = true; });
    socket.open(QUrl(url(slate, guest.token)));
    QTRY_VERIFY_WITH_TIMEOUT(greeted, 10000);

    int status = 0;
    if (change == QLatin1String("sign-out")) {
        guest.token.clear(); // as the client signs out: with the refresh cookie only
        guest.call("POST", QStringLiteral("/auth/logout"), {}, &status);
    } else if (change == QLatin1String("remove")) {
        m_ada->call(
            "DELETE",
            QStringLiteral("/organizations/%1/channels/%2/members/%3").arg(slate.orgId, slate.channelId, guest.userId),
            {}, &status);
    } else {
        m_ada->call("DELETE", QStringLiteral("/organizations/%1/channels/%2").arg(slate.orgId, slate.channelId), {},
                    &status);
    }
    QCOMPARE(status, 204);
    // Signing out leads to 4401, while losing membership or the channel leads to 4403, matching
    // the codes used for the refusals at connect time.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    QCOMPARE(int(socket.closeCode()), closeCode);
}

void SlatesServerTest::documentSurvivesRestart()
{
    const QString expected = QStringLiteral("kept across a restart; and the last words");
    {
        Peer a(url(m_slate, m_ada->token));
        a.provider.connect();
        QTRY_VERIFY_WITH_TIMEOUT(a.synced(), 10000);
        auto text = a.doc.getText("content");
        // Clears the text left by earlier tests so the final content can be compared exactly.
        QVERIFY(text.remove(0, text.length()).ok());
        QVERIFY(text.insert(0, std::string_view("kept across a restart")).ok());
    } // the last connection leaves: the document is stored now
    {
        Peer b(url(m_slate, m_ada->token));
        b.provider.connect();
        QTRY_VERIFY_WITH_TIMEOUT(b.synced(), 10000);
        QCOMPARE(b.text(), QStringLiteral("kept across a restart"));
        QVERIFY(b.doc.getText("content").insert(21, std::string_view("; and the last words")).ok());
        // Stopped before the debounced write: the server stores it on the way out.
        QTRY_VERIFY_WITH_TIMEOUT(m_ada->call("GET", sessionPath(m_slate))["active_connection_count"].toInt() == 1,
                                 5000);
        m_server.stop();
    }
    QVERIFY(m_server.start());
    // A new client signs in against the restarted server, and the test uses its token from then
    // on.
    RestClient ada(m_server.baseUrl());
    QVERIFY(ada.signIn(QStringLiteral("ada@example.com")));
    Peer fresh(url(m_slate, ada.token));
    fresh.provider.connect();
    QTRY_VERIFY_WITH_TIMEOUT(fresh.synced(), 10000);
    // Both the stored text and the edit made just before the stop must be present after the
    // restart.
    QCOMPARE(fresh.text(), expected);
    QVERIFY(!ada.call("GET", sessionPath(m_slate))["last_active_at"].isNull());
}

QTEST_GUILESS_MAIN(SlatesServerTest)
#include "tst_slates_server.moc"
