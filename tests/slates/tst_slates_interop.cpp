#include <Crdt.h> // before Qt headers: the CRDT library has a member named like Qt's "emit" keyword

#include "SlateTestSupport.h"

#include "realtime/CodeSessionProvider.h"
#include "realtime/CodeSessionStream.h"

#include <QTimer>

#include <random>

// Randomised sessions through vantu-server: peers of the reference JavaScript implementation
// (slate_peer.cjs under node) and peers of ours edit one slate at once, with random pauses,
// disconnections of their own and sockets dropped by the server. Everyone must end with the same
// text and state vector, and a fresh peer of either kind must read the same text afterwards.

using namespace vantu;
using realtime::CodeSessionProvider;
using realtime::CodeSessionStream;

namespace {

constexpr int NODE_PEERS = 3;
constexpr int OUR_PEERS = 3;
constexpr int OPS_PER_PEER = 120;
constexpr int SERVER_DROPS = 3;

QJsonObject toJson(const crdt::StateVector &sv)
{
    QJsonObject object;
    for (const auto &[client, clock] : sv)
        object.insert(QString::number(client), double(clock));
    return object;
}

// A node peer: one process speaking JSON lines.
class NodePeer
{
public:
    NodePeer(const QString &url, quint32 seed, int ops)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(qEnvironmentVariable("VANTU_NODE", QStringLiteral("node")),
                        {qEnvironmentVariable("VANTU_SLATE_PEER_SCRIPT"), url, QString::number(seed), QString::number(ops)});
    }
    ~NodePeer()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    bool started() { return m_process.waitForStarted(10000); }

    // The next line whose event matches, reading what has arrived so far.
    std::optional<QJsonObject> take(const QString &event)
    {
        m_buffer += m_process.readAllStandardOutput();
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            const QJsonObject line = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (line["event"].toString() == event)
                return line;
        }
        return std::nullopt;
    }
    std::optional<QJsonObject> report()
    {
        m_process.write("report\n");
        std::optional<QJsonObject> answer;
        (void)QTest::qWaitFor([&] { return (answer = take(QStringLiteral("report"))).has_value(); }, 10000);
        return answer;
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// One of ours: a document, its provider and a seeded stream of edits.
struct OurPeer
{
    OurPeer(const QString &url, quint32 seed) : provider(url, doc), rng(seed) {}

    QString text() { return QString::fromStdString(doc.getText("content").toString()); }

    void startEditing(int ops)
    {
        remaining = ops;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { step(); });
        timer.start(pause());
    }

    void step()
    {
        auto content = doc.getText("content");
        const uint64_t length = content.length();
        static const std::u16string alphabet = u"abcdefghij klmnop\néß中";
        if (length > 0 && pick(100) < 35) {
            const uint64_t index = pick(length);
            QVERIFY(content.remove(index, std::min<uint64_t>(1 + pick(3), length - index)).ok());
        } else {
            std::u16string piece;
            for (uint64_t n = 1 + pick(4); n > 0; --n)
                piece += alphabet[pick(alphabet.size())];
            QVERIFY(content.insert(pick(length + 1), std::u16string_view(piece)).ok());
        }
        if (pick(10) == 0) {
            const uint64_t at = pick(content.length() + 1);
            auto cursor = crdt::JsonValue::object({{"anchor", content.relativePosition(at).toJsonValue()},
                                                   {"head", content.relativePosition(at).toJsonValue()}});
            provider.awareness().setLocalStateField("cursor", cursor);
        }
        if (--remaining > 0)
            timer.start(pause());
    }

    uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); }
    int pause() { return 5 + int(pick(35)); }

    crdt::Doc doc;
    CodeSessionProvider provider;
    std::mt19937 rng;
    QTimer timer;
    int remaining = 0;
};

} // namespace

class SlatesInteropTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomisedSession_data();
    void randomisedSession();

private:
    SlateServer m_server;
    std::unique_ptr<RestClient> m_ada;
    Slate m_slate;
};

void SlatesInteropTest::initTestCase()
{
    QVERIFY2(!m_server.start().isEmpty(), "the server did not start");
    m_ada = std::make_unique<RestClient>(m_server.baseUrl());
    QVERIFY(m_ada->signIn(QStringLiteral("ada@example.com")));
    m_slate = createSlate(*m_ada, QStringLiteral("interop"));
    QVERIFY(!m_slate.sessionId.isEmpty());
}

void SlatesInteropTest::randomisedSession_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 7") << 7u;
    QTest::newRow("seed 1234") << 1234u;
}

void SlatesInteropTest::randomisedSession()
{
    QFETCH(quint32, seed);
    Slate slate = m_slate;
    slate.sessionId = m_ada->call("POST", QStringLiteral("/organizations/%1/channels/%2/code-sessions").arg(slate.orgId, slate.channelId),
                                  {{"title", QStringLiteral("seed %1").arg(seed)}})["id"].toString();
    const QString url = CodeSessionStream::streamUrl(m_server.wsBaseUrl(), slate.orgId, slate.sessionId, m_ada->token);

    std::vector<std::unique_ptr<OurPeer>> ours;
    for (int i = 0; i < OUR_PEERS; ++i) {
        ours.push_back(std::make_unique<OurPeer>(url, seed * 100 + 50 + i));
        ours.back()->provider.connect();
    }
    std::vector<std::unique_ptr<NodePeer>> theirs;
    for (int i = 0; i < NODE_PEERS; ++i) {
        theirs.push_back(std::make_unique<NodePeer>(url, seed * 100 + i, OPS_PER_PEER));
        QVERIFY2(theirs.back()->started(), "node did not start");
    }
    for (auto &peer : ours)
        peer->startEditing(OPS_PER_PEER);

    // The server drops every socket a few times while the edits go on.
    std::mt19937 rng(seed);
    int drops = 0;
    QTimer dropper;
    dropper.setSingleShot(true);
    QObject::connect(&dropper, &QTimer::timeout, [&] {
        m_ada->call("POST", QStringLiteral("/dev/faults/drop-sockets"));
        if (++drops < SERVER_DROPS)
            dropper.start(300 + int(rng() % 900));
    });
    dropper.start(300 + int(rng() % 900));

    // Everyone finishes editing.
    std::vector<bool> nodeDone(theirs.size(), false);
    QVERIFY(QTest::qWaitFor([&] {
        bool all = drops == SERVER_DROPS;
        for (size_t i = 0; i < theirs.size(); ++i) {
            if (!nodeDone[i])
                nodeDone[i] = theirs[i]->take(QStringLiteral("done")).has_value();
            all = all && nodeDone[i];
        }
        for (auto &peer : ours)
            all = all && peer->remaining == 0;
        return all;
    }, 90000));

    // Then everyone agrees on the text and the state vector.
    QString text;
    QJsonObject stateVector;
    QStringList disagreement;
    const bool converged = QTest::qWaitFor([&] {
        disagreement.clear();
        text = ours.front()->text();
        stateVector = toJson(ours.front()->doc.stateVector());
        for (auto &peer : ours) {
            if (peer->provider.status() != QLatin1String("synced"))
                disagreement << QStringLiteral("one of ours is %1").arg(peer->provider.status());
            if (peer->text() != text || toJson(peer->doc.stateVector()) != stateVector)
                disagreement << QStringLiteral("ours: %1").arg(peer->text());
        }
        for (auto &peer : theirs) {
            const auto report = peer->report();
            if (!report || (*report)["text"].toString() != text || (*report)["sv"].toObject() != stateVector)
                disagreement << QStringLiteral("node: %1").arg(report ? (*report)["text"].toString() : QStringLiteral("no report"));
        }
        return disagreement.isEmpty();
    }, 30000);
    QVERIFY2(converged, qPrintable(QStringLiteral("expected \"%1\"; %2").arg(text, disagreement.join(QStringLiteral("; ")))));
    QVERIFY(!text.isEmpty());
    QCOMPARE(stateVector.size(), OUR_PEERS + NODE_PEERS);

    // Fresh peers of both kinds read the same text from the server.
    OurPeer freshOurs(url, seed);
    freshOurs.provider.connect();
    QTRY_COMPARE_WITH_TIMEOUT(freshOurs.provider.status(), QStringLiteral("synced"), 10000);
    QCOMPARE(freshOurs.text(), text);
    NodePeer freshNode(url, seed, 0);
    QVERIFY(freshNode.started());
    QVERIFY(QTest::qWaitFor([&] { return freshNode.take(QStringLiteral("done")).has_value(); }, 15000));
    const auto report = freshNode.report();
    QVERIFY(report.has_value());
    QCOMPARE((*report)["text"].toString(), text);
}

QTEST_GUILESS_MAIN(SlatesInteropTest)
#include "tst_slates_interop.moc"
