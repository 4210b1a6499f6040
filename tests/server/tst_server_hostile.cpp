// What a hostile member tries against a live server: requests and socket frames too large to hold,
// id lists too long to read, search text the full-text engine must not see, file names that read
// as something else, and locking colleagues out of direct conversations or writing to slates of a
// channel they left.
#include "ApiClient.h"
#include "ServerFixture.h"

#include <Crdt.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

using namespace vantu::testing;
namespace crdt = vantu::crdt;

namespace {

// While a client streams 300 MB at the server, its memory may grow by what one request within
// the limits takes (a 25 MiB upload is held by the socket and again as the parsed body), never by
// what the client sends beyond them.
constexpr qint64 MEMORY_GROWTH_LIMIT_KIB = 100 * 1024;

// What came back for requests written on a plain connection.
struct WireAnswer
{
    // Parsed from the last status line in `received`. It stays 0 when the connection failed or no
    // status line came back, so the caller's status comparison fails.
    int status = 0; // of the last answer; 0: none
    // Everything read so far, filled in by each call of the `refused` check. It can hold several
    // answers one after another.
    QByteArray received;
    // Counts payload bytes only, without chunk size lines. A value below the requested length
    // shows the server stopped the client early.
    qint64 bodySent = 0; // body bytes written before the refusal came
};

// Writes `head`, then up to `bodyBytes` of body in 64 KiB pieces (as chunks when asked), and
// stops as soon as the server refuses (an answer that closes the connection) or closes.
WireAnswer sendOnTheWire(quint16 port, const QByteArray &head, qint64 bodyBytes, bool chunked)
{
    // Returned unchanged if the connection does not open within 10 s.
    WireAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return answer;
    // Bounds the whole exchange, because `refused` turns true once it expires. Every loop below
    // therefore ends even if the server neither answers nor closes.
    const QDeadlineTimer deadline(60000);
    // Drains the socket on every call, then looks only at the latest answer's header block. For
    // example, after "HTTP/1.1 413 ...\r\nConnection: close\r\n\r\n", `last` is 0 and `end` is
    // found, so it returns true. A header block still missing its blank line never counts.
    const auto refused = [&] {
        answer.received += socket.readAll();
        // Taking the last status line matters when pipelined or follow-up answers arrive. A 2xx
        // for a short body followed by a 431 is judged by the 431.
        const qsizetype last = answer.received.lastIndexOf("HTTP/1.1 ");
        const qsizetype end = last < 0 ? -1 : answer.received.indexOf("\r\n\r\n", last);
        return (end > 0 && answer.received.mid(last, end - last).contains("\r\nConnection: close")) ||
               socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired();
    };
    // The head goes out first. Rows refused on headers alone pass a body length of 0 and skip the
    // loop.
    socket.write(head);
    const QByteArray piece(64 * 1024, 'x');
    // Checking before each piece means at most one 64 KiB piece is written after the refusal has
    // been read.
    while (answer.bodySent < bodyBytes && !refused()) {
        // Only the final piece is shortened. 300,000,000 bytes give 4577 full pieces and a last
        // one of 41,728 bytes, while 8 MiB splits into exactly 128 pieces.
        const QByteArray data = piece.left(qMin<qint64>(piece.size(), bodyBytes - answer.bodySent));
        // A chunk is its size in hex, CRLF, the data and CRLF, so a full piece starts with
        // "10000\r\n". `bodySent` counts only the data.
        socket.write(chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data);
        answer.bodySent += data.size();
        // Waiting until the socket has handed every byte to the system keeps the client from
        // buffering the whole body locally. `bodySent` then reflects what actually left before the
        // refusal.
        while (socket.bytesToWrite() > 0 && !refused())
            socket.waitForBytesWritten(1000);
    }
    // The zero-size last chunk ends a chunked body that the server has not refused yet, so the
    // server answers it.
    if (chunked && !refused())
        socket.write("0\r\n\r\n");
    // Polls once a second until an answer that closes the connection arrives, the socket drops or
    // the deadline passes.
    while (!refused())
        socket.waitForReadyRead(1000);
    // "HTTP/1.1 " is nine characters, so the three characters after it are the code. For example,
    // "HTTP/1.1 413 Payload Too Large" gives 413.
    const qsizetype last = answer.received.lastIndexOf("HTTP/1.1 ");
    if (last >= 0)
        answer.status = answer.received.mid(last + 9, 3).toInt();
    return answer;
}

// The process's resident memory now and at its peak so far, in KiB.
std::pair<qint64, qint64> residentMemoryKib(qint64 pid)
{
    // Reads the Linux per-process status file. It returns -1 for both values when the file cannot
    // be opened.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {-1, -1};
    qint64 now = -1;
    qint64 peak = -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmRSS:" and "VmHWM:" are both six characters. For "VmRSS:\t 51234 kB", trimming and
        // taking the first space-separated word gives 51234. Values from other lines are computed
        // and dropped.
        const qint64 value = line.mid(6).trimmed().split(' ').first().toLongLong();
        if (line.startsWith("VmRSS:"))
            now = value;
        else if (line.startsWith("VmHWM:"))
            peak = value;
    }
    // A value stays -1 when its line is missing, which the caller's `before > 0` check catches for
    // the current size.
    return {now, peak};
}

// Starts the peak over from the present use.
bool resetPeakMemory(qint64 pid)
{
    // Writing "5" to clear_refs makes Linux reset the peak resident size (VmHWM) to the current
    // size. The result is true only if the file opened and the one byte was written.
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Builds a single-part form body whose part is named "file". The filename is inserted as raw UTF-8
// with no escaping, so control and format characters reach the server exactly as given.
QByteArray multipartBody(const QByteArray &boundary, const QString &filename, const QByteArray &data)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename.toUtf8() +
           "\"\r\nContent-Type: text/plain\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
}

// One slate connection with its own replica of the document. It answers the server's sync step 1
// and applies what the server sends.
class SlatePeer : public QObject
{
public:
    // The frame handler is connected before opening, so no early server frame is missed. Opening
    // is asynchronous, so callers must use `waitOpen` before syncing.
    explicit SlatePeer(const QString &url)
    {
        connect(&m_socket, &QWebSocket::binaryMessageReceived, this, &SlatePeer::receive);
        // Frames from the server are applied with this peer as origin in `receive`. Only local
        // edits are sent back out, and remote updates are never echoed.
        m_doc.observeUpdates([this](const crdt::Bytes &update, const void *origin) {
            if (origin != this)
                m_socket.sendBinaryMessage(bytes(crdt::encodeUpdateFrame(update)));
        });
        m_socket.open(QUrl(url));
    }

    // Returns false if the socket is not connected within `QTest::qWaitFor`'s default timeout.
    bool waitOpen()
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // Asks for what the server has; true once its answer is in. The server handles a connection's
    // frames in order, so everything sent before has been dealt with by then.
    bool sync()
    {
        // The count taken before sending makes each call wait for a new step 2, not one received
        // earlier.
        const int before = m_stepTwos;
        // Sends the replica's state vector so that the server's step 2 carries only what this
        // replica lacks.
        m_socket.sendBinaryMessage(bytes(crdt::encodeSyncStep1(m_doc.encodeStateVector())));
        return QTest::qWaitFor([&] { return m_stepTwos > before; });
    }
    // Inserts at position 0, so newer text comes first. Writing "back " into "from a member" gives
    // "back from a member". The update observer then sends the change to the server.
    void write(const std::string &text) { m_doc.getText("content").insert(0, text); }
    QString text() { return QString::fromStdString(m_doc.getText("content").toString()); }

private:
    // Copies the CRDT byte buffer into a `QByteArray` for the socket.
    static QByteArray bytes(const crdt::Bytes &data)
    {
        return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    }
    // Skips frames that fail to parse and awareness frames. Sync frames are applied, and any reply
    // the CRDT layer produces is sent, such as the answer to the server's own step 1.
    void receive(const QByteArray &frame)
    {
        const auto parsed =
            crdt::parseFrame({reinterpret_cast<const uint8_t *>(frame.constData()), size_t(frame.size())});
        if (!parsed.ok() || parsed->kind == crdt::FrameKind::Awareness)
            return;
        const auto answer = crdt::handleSyncFrame(m_doc, *parsed, this);
        if (answer.ok() && answer->has_value())
            m_socket.sendBinaryMessage(bytes(**answer));
        // Counted only after the frame is applied, so `sync` returns when the replica already
        // holds the server's state.
        if (parsed->kind == crdt::FrameKind::SyncStep2)
            ++m_stepTwos;
    }

    QWebSocket m_socket;
    crdt::Doc m_doc;
    // Number of sync step 2 frames received, which `sync` compares before and after its request.
    int m_stepTwos = 0;
};

} // namespace

class ServerHostileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void oversizedRequestsAreCutOffOnTheWire_data();
    void oversizedRequestsAreCutOffOnTheWire();
    void requestsWithinTheLimitsStillWork();
    void chatSocketFramesAreCapped_data();
    void chatSocketFramesAreCapped();
    void memberIdListsAreCappedAndCountedOnce_data();
    void memberIdListsAreCappedAndCountedOnce();
    void searchTextWithControlCharactersIsRefused_data();
    void searchTextWithControlCharactersIsRefused();
    void attachmentNamesLoseControlAndFormatCharacters_data();
    void attachmentNamesLoseControlAndFormatCharacters();
    void directConversationsHaveNoManagers_data();
    void directConversationsHaveNoManagers();
    void reopeningAConversationBringsBackWhoLeft_data();
    void reopeningAConversationBringsBackWhoLeft();
    void leavingAChannelMakesItsSlatesReadOnly();
    void memoryGrowthStaysBounded();

private:
    // Builds a path under the test organisation, with `suffix` appended after its id.
    QString org(const QString &suffix) const { return QStringLiteral("/api/v1/organizations/%1").arg(m_org) + suffix; }
    // "creator" gives Alice and any other value gives Bob. Carol is never returned.
    const TestUser &user(const QString &who) const { return who == QLatin1String("creator") ? m_alice : m_bob; }
    // Returns the conversation id, or an empty string if the reply has none. The HTTP status is
    // stored when `status` is given.
    QString openConversation(const TestUser &opener, const TestUser &other, int *status = nullptr);

    ServerFixture m_server;
    std::unique_ptr<ApiClient> m_api;
    // Shared by all tests. State such as Alice and Bob's direct conversation carries over from one
    // test to the next.
    TestUser m_alice, m_bob, m_carol;
    QString m_org, m_general;
};

// Alice owns the organisation and Bob and Carol join it. Each test relies on this membership and
// on the general channel being found.
void ServerHostileTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_api = std::make_unique<ApiClient>(m_server);
    m_alice = m_api->signIn(QStringLiteral("alice@example.com"));
    m_bob = m_api->signIn(QStringLiteral("bob@example.com"));
    m_carol = m_api->signIn(QStringLiteral("carol@example.com"));
    m_org = m_api->createOrganization(m_alice, QStringLiteral("Hostile Co"));
    QVERIFY(!m_org.isEmpty());
    QVERIFY(m_api->join(m_alice, m_org, m_bob));
    QVERIFY(m_api->join(m_alice, m_org, m_carol));
    m_general = m_api->channelId(m_alice, m_org, QStringLiteral("general"));
    QVERIFY(!m_general.isEmpty());
}

void ServerHostileTest::oversizedRequestsAreCutOffOnTheWire_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("status");
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray upload = "Content-Type: multipart/form-data; boundary=b\r\n";
    // Refused from the header alone: nothing of the body is sent.
    QTest::newRow("declared JSON body over 1 MiB") << json + "Content-Length: 1048577\r\n" << qint64(0) << false << 413;
    QTest::newRow("declared upload of 300 MB") << upload + "Content-Length: 300000000\r\n" << qint64(0) << false << 413;
    // Larger than any 64-bit integer, so a parser that overflows could read it as small.
    QTest::newRow("declared length beyond any number") << json + "Content-Length: 99999999999999999999999\r\n"
                                                       << qint64(0) << false << 413;
    // The blank line is already in the headers, so only a nine-hex-digit chunk size
    // (68,719,476,735 bytes) follows, and no body data.
    QTest::newRow("one chunk declared over the limit") << json + "Transfer-Encoding: chunked\r\n\r\nfffffffff\r\n"
                                                       << qint64(0) << false << 413;
    // 70 KiB of a single header value goes past the 64 KiB header cap.
    QTest::newRow("header block over 64 KiB") << "X-Filler: " + QByteArray(70 * 1024, 'h') + "\r\n"
                                              << qint64(0) << false << 431;
    // Two conflicting ways of framing the body are answered 400.
    QTest::newRow("both Content-Length and chunked") << json + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"
                                                     << qint64(0) << false << 400;
    // Streamed: cut off once the body passes the limit, long before the client is done.
    QTest::newRow("chunked JSON body") << json + "Transfer-Encoding: chunked\r\n"
                                       << qint64(8) * 1024 * 1024 << true << 413;
    QTest::newRow("chunked upload of 64 MiB") << upload + "Transfer-Encoding: chunked\r\n"
                                              << qint64(64) * 1024 * 1024 << true << 413;
    // What follows a short declared body is read as the next request's header block.
    QTest::newRow("body longer than declared") << json + "Content-Length: 2\r\n"
                                               << qint64(8) * 1024 * 1024 << false << 431;
}

void ServerHostileTest::oversizedRequestsAreCutOffOnTheWire()
{
    QFETCH(QByteArray, headers);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, chunked);
    QFETCH(int, status);
    // A header block that already holds its blank line is sent as it is.
    const QByteArray head = "POST " + org(QStringLiteral("/dms")).toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                            "Authorization: Bearer " + m_alice.accessToken.toLatin1() + "\r\n" + headers +
                            (headers.contains("\r\n\r\n") ? "" : "\r\n");
    const WireAnswer answer = sendOnTheWire(m_server.port(), head, bodyBytes, chunked);
    QCOMPARE(answer.status, status);
    // Rows with no body pass this check trivially. For streamed rows it proves the server stopped
    // reading before the end.
    QVERIFY2(answer.bodySent < bodyBytes || bodyBytes == 0, "the whole body was taken in");
    // The server itself is unharmed.
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), m_alice.accessToken).status, 200);
}

void ServerHostileTest::requestsWithinTheLimitsStillWork()
{
    // On one connection: a chunked body within the limit, then two requests sent together (the
    // HTTP server takes them one at a time), each reaching its route.
    const QByteArray body = "{\"member_ids\":[\"" + m_bob.id.toLatin1() + "\"]}";
    const QByteArray head = "POST " + org(QStringLiteral("/dms")).toLatin1() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_alice.accessToken.toLatin1() +
                            "\r\nContent-Type: application/json\r\n";
    const QByteArray withLength = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server.port());
    QVERIFY(socket.waitForConnected(10000));
    QByteArray answers;
    // Requires exactly `count` 2xx answers, with the buffer ending in '}' so the last JSON body
    // has fully arrived.
    const auto answered = [&](int count) {
        return QTest::qWaitFor([&] {
            answers += socket.readAll();
            return answers.count("HTTP/1.1 20") == count && answers.endsWith('}');
        });
    };
    // The body is split into two chunks: all but its last three bytes with an extension the server
    // must ignore, then a 3-byte chunk, then the terminator. A 50-byte body would go as "2f;ext=1"
    // (47 bytes) and "3".
    socket.write(head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size() - 3, 16) + ";ext=1\r\n" +
                 body.left(body.size() - 3) + "\r\n3\r\n" + body.right(3) + "\r\n0\r\n\r\n");
    QVERIFY(answered(1));
    // Two complete requests in one write, so the server must find where the first ends by its
    // Content-Length.
    socket.write(withLength + withLength);
    QVERIFY(answered(3));
    // The connection was kept open across all three answers.
    QVERIFY(!answers.contains("Connection: close"));

    // A 25 MiB upload, the most the clients send, is stored.
    const QString message = m_api
                                ->post(org(QStringLiteral("/channels/%1/messages").arg(m_general)),
                                       {{QStringLiteral("body"), QStringLiteral("big file")}}, m_alice.accessToken)
                                .object()
                                .value(QStringLiteral("id"))
                                .toString();
    // 26,214,400 bytes is exactly 25 MiB, the upper bound named above. The reply echoes the stored
    // size.
    const ApiReply stored = m_api->upload(
        org(QStringLiteral("/channels/%1/messages/%2/attachments").arg(m_general, message)), QStringLiteral("big.bin"),
        "application/octet-stream", QByteArray(26214400, 'b'), m_alice.accessToken);
    QCOMPARE(stored.status, 201);
    QCOMPARE(stored.object().value(QStringLiteral("size")).toInteger(), 26214400);
}

void ServerHostileTest::chatSocketFramesAreCapped_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("staysOpen");
    // 60 KiB fits under the 64 KiB text cap, so the connection must survive.
    QTest::newRow("text frame within 64 KiB") << 60 * 1024 << false << true;
    QTest::newRow("text frame over 64 KiB") << 64 * 1024 + 1 << false << false;
    // A binary message is refused even though the chat socket accepts text.
    QTest::newRow("binary message of 1 MiB") << 1024 * 1024 << true << false;
}

void ServerHostileTest::chatSocketFramesAreCapped()
{
    QFETCH(int, bytes);
    QFETCH(bool, binary);
    QFETCH(bool, staysOpen);
    QWebSocket socket;
    // Set by the pong handler. A pong shows the server has finished with the earlier frame.
    bool ponged = false;
    connect(&socket, &QWebSocket::pong, this, [&] { ponged = true; });
    socket.open(QUrl(m_server.wsBaseUrl() +
                     QStringLiteral("/api/v1/organizations/%1/chat/ws?token=%2").arg(m_org, m_alice.accessToken)));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 10000);
    if (binary) {
        socket.sendBinaryMessage(QByteArray(bytes, 'b'));
    } else {
        // Padding a small ping message to the row's size. Everything is ASCII, so characters equal
        // bytes: for 61,440 the pad is 61,440 minus the prefix and the two-character suffix.
        const QString prefix = QStringLiteral("{\"type\":\"presence.ping\",\"pad\":\"");
        const QString suffix = QStringLiteral("\"}");
        socket.sendTextMessage(prefix + QString(bytes - prefix.size() - suffix.size(), QLatin1Char('p')) + suffix);
    }
    // The ping is answered only after the frame before it was taken.
    socket.ping();
    // Ends on either outcome: a pong means the frame was accepted, while a disconnect means it was
    // refused.
    QTRY_VERIFY_WITH_TIMEOUT(ponged || socket.state() == QAbstractSocket::UnconnectedState, 20000);
    QCOMPARE(socket.state() == QAbstractSocket::ConnectedState, staysOpen);
    // A refused frame must close with code 1009 (too much data), not any other reason.
    if (!staysOpen)
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

void ServerHostileTest::memberIdListsAreCappedAndCountedOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind"); // "dm" or "channel"
    QTest::addColumn<int>("copies");   // of the other member's id
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("memberCount");
    // Carol's id three times still yields a two-person conversation (Bob and Carol), because
    // duplicates are counted once.
    QTest::newRow("conversation naming one colleague thrice") << "/dms"
                                                              << "dm" << 3 << 201 << 2;
    // Ten ids go over what a direct conversation accepts. `memberCount` is unused for refused
    // rows.
    QTest::newRow("conversation with ten ids") << "/dms"
                                               << "dm" << 10 << 422 << 0;
    // Bob as creator plus Carol listed twice gives two members.
    QTest::newRow("private channel naming one colleague twice") << "/channels"
                                                                << "channel" << 2 << 201 << 2;
    // 1001 ids go over the channel list cap.
    QTest::newRow("private channel with 1001 ids") << "/channels"
                                                   << "channel" << 1001 << 422 << 0;
}

void ServerHostileTest::memberIdListsAreCappedAndCountedOnce()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(int, copies);
    QFETCH(int, status);
    QFETCH(int, memberCount);
    QJsonArray ids;
    // Every entry is Carol's id, so any count above two would come from duplicates.
    for (int i = 0; i < copies; ++i)
        ids.append(m_carol.id);
    QJsonObject body{{QStringLiteral("member_ids"), ids}};
    if (kind == QLatin1String("channel")) {
        // Static, so it keeps counting across data rows and each channel gets its own name
        // (picked-1, picked-2, …).
        static int made = 0;
        body.insert(QStringLiteral("name"), QStringLiteral("picked-%1").arg(++made));
        body.insert(QStringLiteral("type"), QStringLiteral("private"));
    }
    // Bob opens these: his conversation with Carol is not used elsewhere.
    const ApiReply reply = m_api->post(org(path), body, m_bob.accessToken);
    QCOMPARE(reply.status, status);
    if (status != 201)
        return;
    QCOMPARE(reply.object().value(QStringLiteral("member_count")).toInt(), memberCount);
    if (kind == QLatin1String("dm")) {
        QCOMPARE(reply.object().value(QStringLiteral("type")).toString(), QStringLiteral("dm"));
        // Opening again with Carol alone returns the same conversation with 200. The triple list
        // was therefore stored as this pair, not as a separate conversation.
        const ApiReply single =
            m_api->post(org(path), {{QStringLiteral("member_ids"), QJsonArray{m_carol.id}}}, m_bob.accessToken);
        QCOMPARE(single.status, 200);
        QCOMPARE(single.object().value(QStringLiteral("id")), reply.object().value(QStringLiteral("id")));
    }
}

void ServerHostileTest::searchTextWithControlCharactersIsRefused_data()
{
    QTest::addColumn<QString>("q");
    QTest::addColumn<int>("status");
    QTest::newRow("NUL") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << 400;
    // Starts with the ESC character used by terminal colour sequences.
    QTest::newRow("escape sequence") << QStringLiteral("\x1b[31mred") << 400;
    QTest::newRow("delete") << QStringLiteral("ab\x7f") << 400;
    // U+0085 is a C1 control. It is percent-encoded as its two UTF-8 bytes.
    QTest::newRow("C1 control") << QStringLiteral("next") + QChar(0x85) + QStringLiteral("line") << 400;
    // Tab is the one control character accepted, since it separates words.
    QTest::newRow("tab between words") << QStringLiteral("hello\tworld") << 200;
    QTest::newRow("plain words") << QStringLiteral("hello world") << 200;
}

void ServerHostileTest::searchTextWithControlCharactersIsRefused()
{
    QFETCH(QString, q);
    QFETCH(int, status);
    // The whole query is percent-encoded, so NUL travels as %00 and the server sees every
    // character after decoding.
    const ApiReply reply = m_api->get(org(QStringLiteral("/channels/messages/search?q=")) +
                                          QString::fromLatin1(QUrl::toPercentEncoding(q)),
                                      m_alice.accessToken);
    QCOMPARE(reply.status, status);
    // A refusal must explain itself in the reply's detail field.
    if (status == 400)
        QVERIFY(!reply.detail().isEmpty());
}

void ServerHostileTest::attachmentNamesLoseControlAndFormatCharacters_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");
    // U+202E would show "exe.png" reversed. Removing it shows the real extension.
    QTest::newRow("right-to-left override") << QStringLiteral("photo\u202Egnp.exe") << QStringLiteral("photognp.exe");
    QTest::newRow("embeddings and isolates")
        << QStringLiteral("\u202Ba\u202Cb\u2066c\u2067d\u2068e\u2069.pdf") << QStringLiteral("abcde.pdf");
    QTest::newRow("direction marks") << QStringLiteral("\u200Einvoice\u200F.txt") << QStringLiteral("invoice.txt");
    QTest::newRow("zero-width and byte order marks")
        << QStringLiteral("zero\u200Bwidth\uFEFF.txt") << QStringLiteral("zerowidth.txt");
    // U+E0041 lies outside the basic plane, so the `QString` holds it as a surrogate pair that
    // must be removed whole.
    QTest::newRow("tag character beyond the basic plane")
        << QStringLiteral("flag") + QString::fromUcs4(U"\U000E0041") + QStringLiteral(".txt")
        << QStringLiteral("flag.txt");
    // The literal is split after "\x07" because a hex escape keeps consuming hex digits, and
    // "\x07del" would swallow the "de". The 'b' before it is safe because the escape comes after
    // it.
    QTest::newRow("control characters") << QStringLiteral("bell\x07"
                                                          "del\x7f.txt")
                                        << QStringLiteral("belldel.txt");
    // When nothing printable is left, the server falls back to the name "file".
    QTest::newRow("nothing else") << QStringLiteral("\u202E\u200E") << QStringLiteral("file");
    // Backslash-separated directory parts are dropped as well, leaving only the last component.
    QTest::newRow("path with an override") << QStringLiteral("..\\dir\\evil\u202E.txt") << QStringLiteral("evil.txt");
    QTest::newRow("letters of any script stay")
        << QStringLiteral("Ünïcødé 文件.txt") << QStringLiteral("Ünïcødé 文件.txt");
}

void ServerHostileTest::attachmentNamesLoseControlAndFormatCharacters()
{
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    const QString messages = org(QStringLiteral("/channels/%1/messages").arg(m_general));
    const QString message =
        m_api->post(messages, {{QStringLiteral("body"), QStringLiteral("see attached")}}, m_alice.accessToken)
            .object()
            .value(QStringLiteral("id"))
            .toString();
    // Sent through `multipartBody` so that the name reaches the server byte for byte, with no
    // client-side encoding.
    const ApiReply stored = m_api->request(
        "POST", messages + QLatin1Char('/') + message + QStringLiteral("/attachments"),
        multipartBody("bound", sent, "hello"), m_alice.accessToken, "multipart/form-data; boundary=bound");
    QCOMPARE(stored.status, 201);
    QCOMPARE(stored.object().value(QStringLiteral("filename")).toString(), shown);

    QJsonObject listed;
    // Bob's listing is checked too, so the cleaned name is what other members see, not only the
    // uploader's reply. If the message is missing, `listed` stays empty and the comparison below
    // fails.
    for (const QJsonValue &item : m_api->get(messages, m_bob.accessToken).array()) {
        if (item.toObject().value(QStringLiteral("id")).toString() == message)
            listed = item.toObject();
    }
    QCOMPARE(listed.value(QStringLiteral("attachments")).toArray().first().toObject().value(QStringLiteral("filename")),
             QJsonValue(shown));
    const ApiReply download = m_api->get(stored.object().value(QStringLiteral("url")).toString(), m_bob.accessToken);
    QCOMPARE(download.status, 200);
    // The download header ends with the RFC 5987 form: UTF-8, two quotes, then the percent-encoded
    // cleaned name.
    QVERIFY(download.header("Content-Disposition").endsWith("filename*=UTF-8''" + QUrl::toPercentEncoding(shown)));
}

QString ServerHostileTest::openConversation(const TestUser &opener, const TestUser &other, int *status)
{
    const ApiReply reply = m_api->post(org(QStringLiteral("/dms")),
                                       {{QStringLiteral("member_ids"), QJsonArray{other.id}}}, opener.accessToken);
    if (status)
        *status = reply.status;
    return reply.object().value(QStringLiteral("id")).toString();
}

void ServerHostileTest::directConversationsHaveNoManagers_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Alice opened the conversation with Bob.
    QTest::newRow("creator removes the other")
        << "creator" << QByteArray("DELETE") << "/members/{other}" << QByteArray() << 403;
    QTest::newRow("other removes the creator")
        << "other" << QByteArray("DELETE") << "/members/{creator}" << QByteArray() << 403;
    QTest::newRow("creator makes the other an admin")
        << "creator" << QByteArray("PATCH") << "/members/{other}" << QByteArray("{\"role\":\"admin\"}") << 403;
    QTest::newRow("creator makes self owner")
        << "creator" << QByteArray("PATCH") << "/members/{creator}" << QByteArray("{\"role\":\"owner\"}") << 403;
    QTest::newRow("creator deletes it") << "creator" << QByteArray("DELETE") << "" << QByteArray() << 403;
    QTest::newRow("other deletes it") << "other" << QByteArray("DELETE") << "" << QByteArray() << 403;
    QTest::newRow("creator renames it") << "creator" << QByteArray("PATCH") << "" << QByteArray("{\"topic\":\"mine\"}")
                                        << 403;
    QTest::newRow("creator stars it") << "creator" << QByteArray("PATCH") << "/members/{creator}"
                                      << QByteArray("{\"is_starred\":true}") << 200;
    QTest::newRow("other leaves") << "other" << QByteArray("DELETE") << "/members/{other}" << QByteArray() << 204;
}

void ServerHostileTest::directConversationsHaveNoManagers()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Each row opens or reuses the same Alice–Bob conversation. A 200 for an existing one still
    // returns its id.
    const QString conversation = openConversation(m_alice, m_bob);
    QVERIFY(!conversation.isEmpty());
    // Placeholders are replaced with real user ids. An empty suffix targets the conversation
    // itself.
    suffix.replace(QLatin1String("{creator}"), m_alice.id).replace(QLatin1String("{other}"), m_bob.id);
    const QString path = org(QStringLiteral("/channels/")) + conversation;
    // The row's actor is Alice for "creator" and Bob for "other".
    QCOMPARE(m_api->request(method, path + suffix, body, user(who).accessToken).status, status);
    if (status == 403) {
        // Nobody was locked out.
        for (const TestUser *member : {&m_alice, &m_bob})
            QCOMPARE(m_api->get(path, member->accessToken).object().value(QStringLiteral("member_count")).toInt(), 2);
    }
}

void ServerHostileTest::reopeningAConversationBringsBackWhoLeft_data()
{
    QTest::addColumn<QString>("leaver");
    QTest::addColumn<QString>("opener");
    QTest::newRow("the other leaves, the creator reopens") << "other"
                                                           << "creator";
    QTest::newRow("the other leaves and reopens") << "other"
                                                  << "other";
    QTest::newRow("the creator leaves, the other reopens") << "creator"
                                                           << "other";
}

void ServerHostileTest::reopeningAConversationBringsBackWhoLeft()
{
    QFETCH(QString, leaver);
    QFETCH(QString, opener);
    const QString conversation = openConversation(m_alice, m_bob);
    const QString path = org(QStringLiteral("/channels/")) + conversation;
    // Leaving is done by removing one's own membership. Afterwards the leaver can no longer read
    // the conversation.
    QCOMPARE(m_api->del(path + QStringLiteral("/members/") + user(leaver).id, user(leaver).accessToken).status, 204);
    QCOMPARE(m_api->get(path, user(leaver).accessToken).status, 403);

    int status = 0;
    // Compares addresses, because `user` returns a reference to the Alice or Bob member. The other
    // side is whichever of the two is not the opener.
    const TestUser &other = &user(opener) == &m_alice ? m_bob : m_alice;
    // Reopening must return the existing conversation with 200, not create a new one.
    QCOMPARE(openConversation(user(opener), other, &status), conversation);
    QCOMPARE(status, 200);
    // Both the leaver and the one who stayed are members again and can post.
    for (const TestUser *member : {&m_alice, &m_bob}) {
        QCOMPARE(m_api->get(path, member->accessToken).object().value(QStringLiteral("member_count")).toInt(), 2);
        QCOMPARE(m_api
                     ->post(path + QStringLiteral("/messages"), {{QStringLiteral("body"), QStringLiteral("back")}},
                            member->accessToken)
                     .status,
                 201);
    }
}

void ServerHostileTest::leavingAChannelMakesItsSlatesReadOnly()
{
    // A fresh public channel, so that Bob can leave and rejoin it without affecting other tests.
    const QString channel =
        m_api->createChannel(m_alice, m_org, QStringLiteral("slate-readers"), QStringLiteral("public"));
    QVERIFY(!channel.isEmpty());
    const QString channelPath = org(QStringLiteral("/channels/")) + channel;
    const QString session = m_api
                                ->post(channelPath + QStringLiteral("/code-sessions"),
                                       {{QStringLiteral("title"), QStringLiteral("Notes")},
                                        {QStringLiteral("language"), QStringLiteral("plaintext")}},
                                       m_alice.accessToken)
                                .object()
                                .value(QStringLiteral("id"))
                                .toString();
    QVERIFY(!session.isEmpty());
    // The token goes in the query string of the socket URL.
    const auto streamUrl = [&](const TestUser &who) {
        return m_server.wsBaseUrl() + QStringLiteral("/api/v1/organizations/%1/code-sessions/%2/ws?token=%3")
                                          .arg(m_org, session, who.accessToken);
    };
    // Everything the server holds, as a newcomer reads it.
    const auto serverText = [&] {
        SlatePeer reader(streamUrl(m_alice));
        return reader.waitOpen() && reader.sync() ? reader.text() : QStringLiteral("<unread>");
    };

    SlatePeer bob(streamUrl(m_bob));
    QVERIFY(bob.waitOpen());
    QVERIFY(bob.sync());
    // Bob leaves while his slate connection stays open.
    QCOMPARE(m_api->del(channelPath + QStringLiteral("/members/") + m_bob.id, m_bob.accessToken).status, 204);

    bob.write("from a former member ");
    // Syncing after the write makes sure the server has handled the update frame before anyone
    // reads the server's copy.
    QVERIFY(bob.sync());
    // A newcomer sees nothing, so the server dropped the former member's update.
    QCOMPARE(serverText(), QString());

    // He still reads along.
    SlatePeer alice(streamUrl(m_alice));
    QVERIFY(alice.waitOpen());
    alice.write("from a member");
    QVERIFY(alice.sync());
    // The server still forwards others' edits to Bob's open connection.
    QTRY_VERIFY_WITH_TIMEOUT(bob.text().contains(QStringLiteral("from a member")), 10000);
    QVERIFY(bob.isOpen());
    QCOMPARE(serverText(), QStringLiteral("from a member"));

    // Joining again gives the pen back.
    QCOMPARE(
        m_api
            ->post(channelPath + QStringLiteral("/members"), {{QStringLiteral("user_id"), m_bob.id}}, m_bob.accessToken)
            .status,
        201);
    // A new connection, opened after rejoining.
    SlatePeer rejoined(streamUrl(m_bob));
    QVERIFY(rejoined.waitOpen());
    QVERIFY(rejoined.sync());
    rejoined.write("back ");
    QVERIFY(rejoined.sync());
    // "back " was inserted at position 0 of the synced "from a member" text.
    QCOMPARE(serverText(), QStringLiteral("back from a member"));
}

void ServerHostileTest::memoryGrowthStaysBounded()
{
    // Resetting the peak first means the later peak reflects only this test's request.
    QVERIFY(resetPeakMemory(m_server.processId()));
    const qint64 before = residentMemoryKib(m_server.processId()).first;
    QVERIFY(before > 0);
    // A client streaming 300 MB at an upload route is cut off at the limit.
    const QByteArray head = "POST " + org(QStringLiteral("/channels/%1/icon").arg(m_general)).toLatin1() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_alice.accessToken.toLatin1() +
                            "\r\nContent-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 300,000,000 bytes of 'x' in 64 KiB chunks.
    const WireAnswer answer = sendOnTheWire(m_server.port(), head, qint64(300) * 1000 * 1000, true);
    QCOMPARE(answer.status, 413);
    const qint64 peak = residentMemoryKib(m_server.processId()).second;
    // For example, 50,000 KiB before and a 140,000 KiB peak gives 90,000 KiB, which is under the
    // 102,400 KiB limit.
    QVERIFY2(peak - before < MEMORY_GROWTH_LIMIT_KIB,
             qPrintable(QStringLiteral("grew from %1 KiB to %2 KiB").arg(before).arg(peak)));
}

QTEST_MAIN(ServerHostileTest)
#include "tst_server_hostile.moc"
