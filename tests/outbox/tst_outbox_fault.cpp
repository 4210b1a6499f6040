// The outbox under fire: 200 messages enqueued across three channels while the server is down;
// then the server comes up and the client process is killed (SIGKILL) at random moments while it
// sends, and started again, several times. In the end the server must hold each message exactly
// once, every channel's in enqueue order, with every attachment uploaded once.

#include "OutboxTestServer.h"

#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

// Over the 200 indices, 29 messages (multiples of 7) carry "a" files and 15 (multiples of 14) also
// carry "b" files, so 44 attachments in all.
constexpr int MESSAGE_COUNT = 200;
constexpr int KILLS = 6;

// Files that message i carries, by name (as outbox_fault_client makes them).
QStringList expectedFiles(int index)
{
    // For example, index 14 yields ["14-a.txt", "14-b.bin"], the same ascending order in which
    // readServerMessages sorts the filenames.
    QStringList names;
    if (index % 7 == 0)
        names.append(QStringLiteral("%1-a.txt").arg(index));
    if (index % 14 == 0)
        names.append(QStringLiteral("%1-b.bin").arg(index));
    return names;
}

struct ClientRun
{
    QProcess process;
    QByteArray output;

    void start(const QStringList &arguments)
    {
        // Only stdout is captured for parsing; stderr goes straight through to the test's own
        // output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(qEnvironmentVariable("VANTU_OUTBOX_FAULT_CLIENT"), arguments);
    }
    // Waits until the output holds `text` or the process ends.
    bool waitFor(const QByteArray &text, int timeoutMs)
    {
        // Output is accumulated across polls, and the wait also stops when the process has ended;
        // the final contains check tells a real match from an early exit.
        return QTest::qWaitFor(
                   [&] {
                       output += process.readAllStandardOutput();
                       return output.contains(text) || process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               output.contains(text);
    }
    // "left-sending" does not contain "sent ", so only the client's per-entry lines are counted.
    int sentCount() const { return int(output.count("sent ")); }
    int leftSending() const
    {
        const qsizetype at = output.indexOf("left-sending ");
        // 13 is the length of "left-sending ": "left-sending 3\n" yields "3". When the line is
        // absent the result is 0.
        return at < 0 ? 0 : output.mid(at + 13, output.indexOf('\n', at) - at - 13).toInt();
    }
    // A process that has already stopped counts as finished; otherwise it may take up to 10 s.
    bool finished() { return process.state() == QProcess::NotRunning || process.waitForFinished(10000); }
};

struct StoredMessage
{
    QString channelId;
    QString body;
    QString clientMsgId;
    QStringList attachments;
};

// The user's messages as the server stored them, in the order it stored them.
QList<StoredMessage> readServerMessages(const QString &databasePath, const QString &userId)
{
    QList<StoredMessage> messages;
    sqlite3 *db = nullptr;
    // The server's database is only read. On failure the handle is still closed and the empty list
    // is returned.
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return messages;
    }
    sqlite3_stmt *rows = nullptr;
    // group_concat is NULL for a message without attachments. Missing client ids come back as '',
    // and seq orders the rows as the server stored them.
    sqlite3_prepare_v2(db,
                       "SELECT m.channel_id, m.body, COALESCE(m.client_msg_id, ''),"
                       " (SELECT group_concat(filename, '|') FROM (SELECT filename FROM attachments a"
                       "  WHERE a.message_id = m.id ORDER BY filename))"
                       " FROM messages m WHERE m.author_id = ?1 ORDER BY m.seq",
                       -1, &rows, nullptr);
    const QByteArray user = userId.toUtf8();
    sqlite3_bind_text(rows, 1, user.constData(), int(user.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(rows) == SQLITE_ROW) {
        auto text = [rows](int column) {
            const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(rows, column));
            return value ? QString::fromUtf8(value) : QString();
        };
        // A NULL from group_concat becomes an empty string and then an empty list, which equals
        // expectedFiles for a message without files.
        const QString files = text(3);
        messages.append({text(0), text(1), text(2), files.isEmpty() ? QStringList() : files.split(QLatin1Char('|'))});
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return messages;
}

} // namespace

class OutboxFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSendingSendsEachMessageOnce();
};

void OutboxFaultTest::killedWhileSendingSendsEachMessageOnce()
{
    QTemporaryDir serverData;
    QTemporaryDir clientFolder;
    OutboxTestServer server(serverData.path());
    QVERIFY2(!server.start().isEmpty(), "the server did not start");
    QString userId;
    const QString token = server.signIn(QStringLiteral("fault@example.com"), &userId);
    QVERIFY(!token.isEmpty() && !userId.isEmpty());
    const auto org = server.call("POST", "/organizations", {{"name", "Fault Test"}}, token);
    QVERIFY(org);
    const QString orgId = org->toObject().value("id").toString();
    QStringList channels;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        const auto channel = server.call("POST", "/organizations/" + orgId + "/channels", {{"name", name}}, token);
        QVERIFY(channel);
        channels.append(channel->toObject().value("id").toString());
    }

    // Server down: a port nobody listens on.
    server.stop();
    // Binding and then closing a probe socket yields a local port with no listener, so every
    // client request fails with a connection error while the entries are stored.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QString downUrl = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    {
        ClientRun enqueue;
        enqueue.start({"enqueue", clientFolder.path(), downUrl, token, orgId, channels.join(','),
                       QString::number(MESSAGE_COUNT)});
        QVERIFY2(enqueue.waitFor("enqueued " + QByteArray::number(MESSAGE_COUNT), 120000), enqueue.output.constData());
        QVERIFY(enqueue.finished());
    }
    // While the server was down nothing reached it, so every later message must come from the send
    // runs.
    QVERIFY(readServerMessages(server.databasePath(), userId).isEmpty());

    const QString baseUrl = server.start();
    QVERIFY(!baseUrl.isEmpty());
    // The seed is logged so that a run's kill instants can be reproduced by seeding the generator
    // with it.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill instants from seed %u", seed);
    QRandomGenerator random(seed);
    int killedWhileSending = 0;
    int leftSending = 0;
    for (int round = 0; round < KILLS; ++round) {
        ClientRun run;
        run.start({"send", clientFolder.path(), baseUrl, token});
        // Either the first entry is retired, or the queue was already empty and the client drained
        // without sending.
        QVERIFY2(run.waitFor("sent ", 60000) || run.output.contains("drained"), run.output.constData());
        leftSending += run.leftSending();
        if (run.output.contains("drained")) {
            QVERIFY(run.finished());
            break;
        }
        // A random instant within the sending, not tied to any step of it.
        QTest::qWait(int(random.bounded(5, 150)));
        // The client may already have drained and exited on its own, and only kills of a running
        // process are counted.
        if (run.process.state() == QProcess::Running) {
            run.process.kill();
            QVERIFY(run.finished());
            ++killedWhileSending;
        }
        // Output written before the kill can still hold "drained".
        run.output += run.process.readAllStandardOutput();
        if (run.output.contains("drained")) {
            QVERIFY(run.finished());
            break;
        }
        qInfo("round %d: %d entries retired before SIGKILL", round + 1, run.sentCount());
    }
    {
        // The final run is never killed and must drain the queue without any entry reported as
        // failed.
        ClientRun last;
        last.start({"send", clientFolder.path(), baseUrl, token});
        QVERIFY2(last.waitFor("drained", 180000), last.output.right(2000).constData());
        QVERIFY(last.finished());
        QCOMPARE(last.process.exitCode(), 0);
        QVERIFY(!last.output.contains("failed "));
        leftSending += last.leftSending();
    }
    server.stop();
    qInfo("killed %d times while sending; %d entries found left \"sending\" at a restart", killedWhileSending,
          leftSending);
    // At least one kill must land while a send was running, or the test has not exercised a
    // restart mid-send.
    QVERIFY(killedWhileSending > 0);

    const QList<StoredMessage> stored = readServerMessages(server.databasePath(), userId);
    QCOMPARE(stored.size(), MESSAGE_COUNT);
    QSet<QString> clientIds;
    QHash<QString, int> lastIndexOfChannel;
    QSet<int> seen;
    int attachmentCount = 0;
    for (const StoredMessage &message : stored) {
        QVERIFY2(!message.clientMsgId.isEmpty(), qPrintable(message.body));
        clientIds.insert(message.clientMsgId);
        bool ok = false;
        // section(' ', 1) of "fault 42" gives "42". Formatting the index back and comparing
        // rejects bodies such as "fault 042".
        const int index = message.body.section(QLatin1Char(' '), 1).toInt(&ok);
        QVERIFY2(ok && message.body == QStringLiteral("fault %1").arg(index), qPrintable(message.body));
        QVERIFY2(!seen.contains(index), qPrintable(message.body + " twice"));
        seen.insert(index);
        // Enqueueing is round-robin, so index 5 must sit in channels[2].
        QCOMPARE(message.channelId, channels.at(index % channels.size()));
        // The default of -1 lets each channel's first message pass. Because rows come in seq
        // order, a rising index per channel means the enqueue order was kept.
        QVERIFY2(index > lastIndexOfChannel.value(message.channelId, -1), qPrintable(message.body + " out of order"));
        lastIndexOfChannel.insert(message.channelId, index);
        QCOMPARE(message.attachments, expectedFiles(index));
        attachmentCount += int(message.attachments.size());
    }
    // Distinct client ids, together with the 200 rows, mean no entry was stored twice under
    // different ids.
    QCOMPARE(clientIds.size(), MESSAGE_COUNT);
    qInfo("%d messages, %d attachments, each once and in order", int(stored.size()), attachmentCount);
}

QTEST_GUILESS_MAIN(OutboxFaultTest)
#include "tst_outbox_fault.moc"
