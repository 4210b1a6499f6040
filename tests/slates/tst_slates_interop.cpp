/*
 * Runs randomised multi-peer editing sessions against the server and checks that they converge.
 * Each data row creates its own code session. The row starts three node peers and two of our peer
 * processes, all talking JSON lines over stdin and stdout, plus two in-process peers driven by
 * RandomSlateEditor; all of them use one stream URL. A self-rearming timer asks the server to drop
 * every socket three times. The test first waits until all peers report completion and all drops
 * have happened, then polls until texts, sync status and state vectors agree, and finally checks
 * that a fresh peer of each kind reads the agreed text.
 */
#include "RandomSlateEditor.h"
#include "SlateTestSupport.h"

#include "realtime/CodeSessionStream.h"

// Randomised sessions through vantu-server: peers of the reference JavaScript implementation
// (slate_peer.cjs under node), peers of ours in processes of their own (vantu-slate-peer) and
// peers of ours in this process edit one slate at once, with random pauses, disconnections and
// sockets dropped by the server. Everyone must end with the same text and state vector, and a
// fresh peer of either kind must read the same text afterwards.

using namespace vantu;
using realtime::CodeSessionProvider;
using realtime::CodeSessionStream;

namespace {

// The final state-vector check expects 3 + 2 + 2 = 7 entries, one for each editing peer.
constexpr int NODE_PEERS = 3;
constexpr int OUR_PROCESS_PEERS = 2;
constexpr int OUR_PEERS = 2;
constexpr int OPS_PER_PEER = 120;
constexpr int SERVER_DROPS = 3;

// Client ids become decimal string keys and clocks become doubles, so the result can be compared
// with the "sv" object in a process report using QJsonObject equality.
QJsonObject toJson(const crdt::StateVector &sv)
{
    QJsonObject object;
    for (const auto &[client, clock] : sv)
        object.insert(QString::number(client), double(clock));
    return object;
}

// A peer in another process, speaking JSON lines: "done" once its edits are made and it is in
// step, "report" on request.
class PeerProcess
{
public:
    // Only stderr is forwarded to the test's output; stdout stays captured for the JSON line
    // protocol.
    PeerProcess(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
    }
    // The program comes from VANTU_NODE, defaulting to "node", and the script from
    // VANTU_SLATE_PEER_SCRIPT; the peer takes url, seed and operation count in that order.
    static std::unique_ptr<PeerProcess> node(const QString &url, quint32 seed, int ops)
    {
        return std::make_unique<PeerProcess>(qEnvironmentVariable("VANTU_NODE", QStringLiteral("node")),
                                             QStringList{qEnvironmentVariable("VANTU_SLATE_PEER_SCRIPT"), url,
                                                         QString::number(seed), QString::number(ops)});
    }
    // The executable comes from VANTU_SLATE_PEER, with no default.
    static std::unique_ptr<PeerProcess> ours(const QString &url, quint32 seed, int ops)
    {
        return std::make_unique<PeerProcess>(qEnvironmentVariable("VANTU_SLATE_PEER"),
                                             QStringList{url, QString::number(seed), QString::number(ops)});
    }
    // Asks the peer to quit and kills it if it has not exited within five seconds.
    ~PeerProcess()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // Waits up to ten seconds for the process to start.
    bool started() { return m_process.waitForStarted(10000); }

    // The next line whose event matches, reading what has arrived so far.
    std::optional<QJsonObject> take(const QString &event)
    {
        // A partial last line stays in the buffer until its newline arrives. Whole lines of other
        // events are consumed and discarded.
        m_buffer += m_process.readAllStandardOutput();
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            // A line that is not valid JSON parses to an empty object, so its event is empty and
            // it is skipped.
            const QJsonObject line = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (line["event"].toString() == event)
                return line;
        }
        return std::nullopt;
    }
    // Sends "report" and polls for the answer for up to ten seconds, returning nullopt if none
    // arrives.
    std::optional<QJsonObject> report()
    {
        m_process.write("report\n");
        std::optional<QJsonObject> answer;
        (void)QTest::qWaitFor([&] { return (answer = take(QStringLiteral("report"))).has_value(); }, 10000);
        return answer;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// One of ours in this process.
struct OurPeer
{
    // Members are built in declaration order, so provider gets a constructed doc and editor gets
    // both.
    OurPeer(const QString &url, quint32 seed)
        : provider(url, doc)
        , editor(doc, provider, seed)
    {
    }
    QString text() { return QString::fromStdString(doc.getText("content").toString()); }

    crdt::Doc doc;
    CodeSessionProvider provider;
    RandomSlateEditor editor;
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
    ServerFixture m_server;
    std::unique_ptr<RestClient> m_ada;
    Slate m_slate;
};

// One slate is made once; each data row reuses its organisation and channel.
void SlatesInteropTest::initTestCase()
{
    QVERIFY2(m_server.start(), "the server did not start");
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
    // A new code session per seed keeps the rows' texts and state vectors apart.
    Slate slate = m_slate;
    slate.sessionId =
        m_ada
            ->call("POST",
                   QStringLiteral("/organizations/%1/channels/%2/code-sessions").arg(slate.orgId, slate.channelId),
                   {{"title", QStringLiteral("seed %1").arg(seed)}})["id"]
            .toString();
    // Every peer, fresh ones included, uses ada's token and this URL.
    const QString url = CodeSessionStream::streamUrl(m_server.wsBaseUrl(), slate.orgId, slate.sessionId, m_ada->token);

    std::vector<std::unique_ptr<OurPeer>> ours;
    for (int i = 0; i < OUR_PEERS; ++i) {
        // Seeds stay distinct per peer: for seed 7, node peers get 700–702, processes 720–721 and
        // in-process peers 750–751.
        ours.push_back(std::make_unique<OurPeer>(url, seed * 100 + 50 + i));
        ours.back()->provider.connect();
    }
    std::vector<std::unique_ptr<PeerProcess>> processes;
    for (int i = 0; i < NODE_PEERS; ++i)
        processes.push_back(PeerProcess::node(url, seed * 100 + i, OPS_PER_PEER));
    for (int i = 0; i < OUR_PROCESS_PEERS; ++i)
        processes.push_back(PeerProcess::ours(url, seed * 100 + 20 + i, OPS_PER_PEER));
    // In-process editing starts only after every process has started.
    for (auto &process : processes)
        QVERIFY2(process->started(), "a peer process did not start");
    for (auto &peer : ours)
        peer->editor.start(OPS_PER_PEER);

    // The server drops every socket a few times while the edits go on.
    std::mt19937 rng(seed);
    // Each timeout drops sockets and re-arms the timer until three drops are counted; delays fall
    // between 300 and 1199 ms.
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
    std::vector<std::optional<QJsonObject>> done(processes.size());
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Completion also waits for the last drop, so every peer must recover from all three.
            bool all = drops == SERVER_DROPS;
            for (size_t i = 0; i < processes.size(); ++i) {
                // A "done" line is kept once taken, because take consumes it.
                if (!done[i])
                    done[i] = processes[i]->take(QStringLiteral("done"));
                all = all && done[i].has_value();
            }
            for (auto &peer : ours)
                all = all && peer->editor.remaining() == 0;
            return all;
        },
        90000));
    // The wait succeeded, so every entry holds a value here.
    for (const auto &line : done)
        QCOMPARE((*line)["failures"].toInt(), 0);
    for (auto &peer : ours)
        QCOMPARE(peer->editor.failures(), 0);

    // Then everyone agrees on the text and the state vector.
    QString text;
    QJsonObject stateVector;
    QStringList disagreement;
    // Each round takes the first in-process peer as the reference and lists every peer that is not
    // synced or differs from it.
    const bool converged = QTest::qWaitFor(
        [&] {
            disagreement.clear();
            text = ours.front()->text();
            stateVector = toJson(ours.front()->doc.stateVector());
            for (auto &peer : ours) {
                if (peer->provider.status() != QLatin1String("synced"))
                    disagreement << QStringLiteral("one of ours is %1").arg(peer->provider.status());
                if (peer->text() != text || toJson(peer->doc.stateVector()) != stateVector)
                    disagreement << QStringLiteral("ours: %1").arg(peer->text());
            }
            for (auto &process : processes) {
                const auto report = process->report();
                if (!report || !(*report)["synced"].toBool() || (*report)["text"].toString() != text ||
                    (*report)["sv"].toObject() != stateVector)
                    disagreement << QStringLiteral("process: %1")
                                        .arg(report ? (*report)["text"].toString() : QStringLiteral("no report"));
            }
            return disagreement.isEmpty();
        },
        30000);
    QVERIFY2(converged,
             qPrintable(QStringLiteral("expected \"%1\"; %2").arg(text, disagreement.join(QStringLiteral("; ")))));
    QVERIFY(!text.isEmpty());
    // The state vector must hold one entry per editing peer.
    QCOMPARE(stateVector.size(), OUR_PEERS + OUR_PROCESS_PEERS + NODE_PEERS); // every peer's edits are in

    // Fresh peers of both kinds read the same text from the server.
    OurPeer freshOurs(url, seed);
    freshOurs.provider.connect();
    QTRY_COMPARE_WITH_TIMEOUT(freshOurs.provider.status(), QStringLiteral("synced"), 10000);
    QCOMPARE(freshOurs.text(), text);
    // Zero operations make this node peer report "done" without editing.
    const auto freshNode = PeerProcess::node(url, seed, 0);
    QVERIFY(freshNode->started());
    QVERIFY(QTest::qWaitFor([&] { return freshNode->take(QStringLiteral("done")).has_value(); }, 15000));
    const auto report = freshNode->report();
    QVERIFY(report.has_value());
    QCOMPARE((*report)["text"].toString(), text);
}

QTEST_GUILESS_MAIN(SlatesInteropTest)
#include "tst_slates_interop.moc"
