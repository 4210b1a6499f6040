// The outbox runner on the real cache database, against a scripted HTTP server whose answers
// each test chooses: accept, refuse, drop the connection, or hold the answer back.

#include "HttpFixture.h"
#include "OutboxTestClient.h"

#include "api/MessageListRules.h"
#include "data/OutboxEntry.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

using namespace vantu;
using namespace vantu::data;
using namespace vantu::testing;

namespace {

// The scripted server as a chat server: sendMessage answers with a message record carrying the
// client_msg_id (or whatever `decide` says); uploads answer with an attachment record.
struct FakeChat
{
    HttpFixture http;
    // Each send's client_msg_id is recorded here before `decide` runs, so dropped and held sends
    // are counted too. Upload requests never reach this list.
    QStringList attempted; // client_msg_ids of send attempts, in arrival order
    // A send lands here only when the handler itself fills in the message record. Answers passed
    // later through `releaseHeld` skip this, so tests that release a held send append to it
    // themselves.
    QStringList accepted;  // those answered with a message
    QStringList uploads;   // file names uploaded
    // By default every send gets 201 with an empty body, which the handler replaces with a message
    // record, so the send is accepted.
    std::function<HttpAnswer(const QString &clientMsgId)> decide = [](const QString &) {
        return HttpAnswer::reply(201, {});
    };

    FakeChat()
    {
        // Any request whose target ends in "/attachments" is an upload. Every other request is a
        // send whose body is JSON.
        http.handler = [this](const HttpExchange &request) {
            if (request.target.endsWith("/attachments")) {
                // The file name is cut from the multipart body. It starts just after the marker
                // and runs to the next quote. For `filename="a.txt"` the slice starts at `at + 10`
                // and its length runs up to the closing quote, giving "a.txt".
                const QByteArray marker = "filename=\"";
                const qsizetype at = request.body.indexOf(marker);
                const QByteArray name = request.body.mid(
                    at + marker.size(), request.body.indexOf('"', at + marker.size()) - at - marker.size());
                uploads.append(QString::fromUtf8(name));
                // Attachment ids count uploads in this fixture: the first upload gets "a1", the
                // second "a2". The fixed size 3 matches the default three bytes of `memoryFile`.
                const QJsonObject attachment{{"id", QStringLiteral("a%1").arg(uploads.size())},
                                             {"url", "/files/" + QString::fromUtf8(name)},
                                             {"filename", QString::fromUtf8(name)},
                                             {"mime_type", "text/plain"},
                                             {"size", 3}};
                return HttpAnswer::reply(201, QJsonDocument(attachment).toJson());
            }
            // A body without client_msg_id gives an empty string, which is still recorded as an
            // attempt.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            const QString id = body.value("client_msg_id").toString();
            attempted.append(id);
            HttpAnswer answer = decide(id);
            // Only a held, dropped, non-2xx or already-filled answer is passed back untouched. A
            // 2xx answer with an empty body counts as an acceptance and gets a message record
            // built from the request.
            if (!answer.hold && !answer.drop && answer.status / 100 == 2 && answer.body.isEmpty()) {
                accepted.append(id);
                answer.body = QJsonDocument(messageFor(request, body)).toJson();
            }
            return answer;
        };
    }

    static QJsonObject messageFor(const HttpExchange &request, const QJsonObject &body)
    {
        // The counter is static, so it is shared by every FakeChat and every test function in the
        // run. It keeps rising across tests rather than restarting at each one.
        static int counter = 0;
        // The channel id is the '/'-separated field at index 6 of the target. A leading slash
        // makes field 0 empty, so this is the seventh field.
        const QString channelId = QString::fromUtf8(request.target).section(QLatin1Char('/'), 6, 6);
        return {{"id", "m-" + body.value("client_msg_id").toString()},
                {"channel_id", channelId},
                {"parent_message_id", body.value("parent_message_id")},
                {"body", body.value("body")},
                {"created_at", QStringLiteral("2030-01-01T00:00:%1.000Z").arg(++counter % 60, 2, 10, QLatin1Char('0'))},
                {"client_msg_id", body.value("client_msg_id")},
                {"reply_count", 0},
                {"attachments", QJsonArray()}};
    }
};

// Makes the file look an hour old, older than any lock's stale time.
bool ageFile(const QString &path)
{
    // The file is opened for reading and writing because `setFileTime` needs an open file. This
    // also creates the file if it is missing. The result is false if either the open or the time
    // change fails.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

// This builds an in-memory upload with an empty last member. In enqueueStoresTheEntryAndItsFiles,
// a path in that member instead makes the name and size come from the file on disk.
api::UploadFile memoryFile(const QString &name, const QByteArray &bytes = "abc")
{
    return {name, QStringLiteral("text/plain"), bytes, {}};
}

} // namespace

class OutboxRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enqueueStoresTheEntryAndItsFiles();
    void enqueueThatCannotBeStoredPublishesNothing();
    void sendsInEnqueueOrderWhenTheNetworkReturns();
    void networkFailureBacksOffAndStopsTheRun();
    void entryEnqueuedDuringARunIsNotLeftForTheTimer();
    void refusedEntryDoesNotBlockTheNext();
    void refusalText_data();
    void refusalText();
    void retryOnlyResendsFailedEntries();
    void echoRetiresQueuedEntry();
    void echoLeavesEntryBeingSentToItsRun();
    void echoOfEntryWithFilesSendsItAgain();
    void restartResendsEntryLeftSending();
    void entryLeftSendingWaitsForTheLock();
    void abandonedLockFileIsTaken_data();
    void abandonedLockFileIsTaken();
    void discardRemovesEntryAndFiles();
    void reconcilesIntoCachedListAndThread();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<FakeChat> m_chat;
    std::unique_ptr<OutboxTestClient> m_client;
};

// Every test function gets a new temporary folder, scripted server and client, so no stored
// entries, spies or server lists carry over between tests.
void OutboxRunnerTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_chat = std::make_unique<FakeChat>();
    m_client = std::make_unique<OutboxTestClient>(m_folder->path(), m_chat->http.baseUrl());
}

// Objects are released in reverse order of creation. The client goes first, before the server and
// folder it points at.
void OutboxRunnerTest::cleanup()
{
    m_client.reset();
    m_chat.reset();
    m_folder.reset();
}

void OutboxRunnerTest::enqueueStoresTheEntryAndItsFiles()
{
    QFile onDisk(m_folder->filePath("notes.txt"));
    QVERIFY(onDisk.open(QIODevice::WriteOnly));
    onDisk.write("hello from disk");
    onDisk.close();
    OutboxMessage message = textMessage("c1", "with files", "p1");
    // The second file has no name or bytes of its own, only a path, so the stored entry must take
    // "notes.txt" and its size from disk.
    message.files = {memoryFile("a.txt"), {QString(), "text/plain", {}, onDisk.fileName()}};

    const QString id = m_client->enqueue(message);
    QVERIFY(!id.isEmpty());
    // The entry id must be a random (version 4) UUID.
    QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);

    const std::optional<QJsonObject> stored = m_client->storedEntry(id);
    QVERIFY(stored);
    QCOMPARE(stored->value("status").toString(), QStringLiteral("queued"));
    QCOMPARE(stored->value("attempts").toInt(), 0);
    QCOMPARE(stored->value("parent_message_id").toString(), QStringLiteral("p1"));
    // created_at must be UTC ISO-8601 with exactly three millisecond digits.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                .match(stored->value("created_at").toString())
                .hasMatch());
    const QJsonArray files = stored->value("files").toArray();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(1).toObject().value("name").toString(), QStringLiteral("notes.txt"));
    // The size is 15 because "hello from disk" is 15 bytes long.
    QCOMPARE(files.at(1).toObject().value("size").toInt(), 15);
    QCOMPARE(m_client->storedFileCount(id), 2);
    // Not started: nothing published, nothing sent.
    QCOMPARE(m_client->slice.size(), 0);
    QVERIFY(m_chat->attempted.isEmpty());
}

void OutboxRunnerTest::enqueueThatCannotBeStoredPublishesNothing()
{
    // The outbox is started and left idle before the bad enqueue, so anything published afterwards
    // could only come from the enqueue itself.
    m_client->runner->startOutbox(&m_client->slice);
    QVERIFY(m_client->waitIdle());
    OutboxMessage message = textMessage("c1", "missing file");
    message.files = {{QString(), "text/plain", {}, m_folder->filePath("no-such-file")}};

    // When a file cannot be read, enqueue returns an empty id. It must then leave nothing in the
    // slice, nothing in the store and send nothing.
    QVERIFY(m_client->enqueue(message).isEmpty());
    QCOMPARE(m_client->slice.size(), 0);
    QVERIFY(m_client->storedEntries().isEmpty());
    QVERIFY(m_chat->attempted.isEmpty());
}

void OutboxRunnerTest::sendsInEnqueueOrderWhenTheNetworkReturns()
{
    // Every send loses its connection, which the runner treats as a network failure, not a
    // refusal.
    m_chat->decide = [](const QString &) {
        return HttpAnswer::dropped();
    };
    QSignalSpy retries(m_client->runner.get(), &OutboxRunner::retryScheduled);
    m_client->runner->startOutbox(&m_client->slice);
    const QStringList ids{m_client->enqueue(textMessage("c1", "one")), m_client->enqueue(textMessage("c2", "two")),
                          m_client->enqueue(textMessage("c1", "three"))};
    // `wait` only sees signals emitted after it is called, so an emission that already happened is
    // accepted through `!isEmpty()`.
    QVERIFY(retries.wait(10000) || !retries.isEmpty());
    QVERIFY(m_client->waitIdle());
    QCOMPARE(m_client->storedEntries().size(), 3);
    // The slice keeps each channel's entries in enqueue order. The c2 entry sits between ids[0]
    // and ids[2] in enqueue order but is not listed for c1.
    QCOMPARE(m_client->slice.idsForChannel("c1"), (QStringList{ids[0], ids[2]}));
    QVERIFY(m_chat->accepted.isEmpty());

    m_chat->decide = [](const QString &) {
        return HttpAnswer::reply(201, {});
    };
    // Going offline and back online is the "network returns" event. It must start a run without
    // waiting for the retry timer.
    m_client->networkStatus.setOnline(false);
    m_client->networkStatus.setOnline(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->slice.size(), 0, 10000);
    QVERIFY(m_client->waitIdle());
    // All three are delivered in overall enqueue order across both channels.
    QCOMPARE(m_chat->accepted, ids);
    QVERIFY(m_client->storedEntries().isEmpty());
    // A successful run resets the back-off delay to zero and cancels the pending retry.
    QCOMPARE(m_client->runner->retryDelayMs(), 0);
    QVERIFY(!m_client->runner->isRetryPending());
}

void OutboxRunnerTest::networkFailureBacksOffAndStopsTheRun()
{
    // These are enqueued before the outbox starts, so the first run sees all three at once.
    const QStringList ids{m_client->enqueue(textMessage("c1", "one")), m_client->enqueue(textMessage("c1", "two")),
                          m_client->enqueue(textMessage("c1", "three"))};
    m_chat->decide = [first = ids[0]](const QString &id) {
        return id == first ? HttpAnswer::reply(201, {}) : HttpAnswer::dropped();
    };
    QSignalSpy retries(m_client->runner.get(), &OutboxRunner::retryScheduled);
    m_client->runner->startOutbox(&m_client->slice);

    // The first failure schedules one retry at the base delay.
    QTRY_COMPARE_WITH_TIMEOUT(retries.size(), 1, 10000);
    QCOMPARE(retries.at(0).at(0).toInt(), OUTBOX_RETRY_FIRST_MS);
    QCOMPARE(m_chat->accepted, QStringList{ids[0]});
    // The run stops at the first network failure: ids[2] is never tried.
    QVERIFY(!m_chat->attempted.contains(ids[2]));
    const QJsonArray stored = m_client->storedEntries();
    QCOMPARE(stored.size(), 2);
    // ids[0] has been removed, so index 0 is ids[1]. It is back to "queued" with one attempt.
    // ids[2] still has zero attempts.
    QCOMPARE(stored.at(0).toObject().value("status").toString(), QStringLiteral("queued"));
    QCOMPARE(stored.at(0).toObject().value("attempts").toInt(), 1);
    QCOMPARE(stored.at(1).toObject().value("attempts").toInt(), 0);
    QCOMPARE(m_client->slice.entry(ids[1])->value("status").toString(), QStringLiteral("queued"));

    // The timer's own run fails again: the delay doubles.
    QTRY_COMPARE_WITH_TIMEOUT(retries.size(), 2, 10000);
    // The timer's own run fails on ids[1] again, and the delay doubles to twice the base.
    QCOMPARE(retries.at(1).at(0).toInt(), 2 * OUTBOX_RETRY_FIRST_MS);
    QVERIFY(!m_chat->attempted.contains(ids[2]));

    m_chat->decide = [](const QString &) {
        return HttpAnswer::reply(201, {});
    };
    // `flushOutbox` runs at once instead of waiting out the doubled delay.
    m_client->runner->flushOutbox();
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->accepted, ids, 10000);
    QVERIFY(m_client->waitIdle());
    QCOMPARE(m_client->runner->retryDelayMs(), 0);
    QVERIFY(!m_client->runner->isRetryPending());
}

void OutboxRunnerTest::entryEnqueuedDuringARunIsNotLeftForTheTimer()
{
    // The run is held up sending the first entry when the second is enqueued; the run then ends
    // on a network failure. The second entry's request for a run is not lost: a new run starts
    // at once, while the retry timer is still pending.
    enum class Phase { Hold, Drop, Accept };
    // `phase` steers `decide`. It is Hold for the first send, Drop when that send is released, and
    // Accept once the runner has scheduled a retry.
    Phase phase = Phase::Hold;
    std::optional<bool> retryPendingAtResend;
    // The retry-pending state is captured at the first accepted send only. That is the moment the
    // new run has begun.
    m_chat->decide = [&](const QString &) {
        if (phase == Phase::Accept && !retryPendingAtResend)
            retryPendingAtResend = m_client->runner->isRetryPending();
        return phase == Phase::Hold   ? HttpAnswer::held()
               : phase == Phase::Drop ? HttpAnswer::dropped()
                                      : HttpAnswer::reply(201, {});
    };
    connect(m_client->runner.get(), &OutboxRunner::retryScheduled, this, [&] { phase = Phase::Accept; });
    m_client->runner->startOutbox(&m_client->slice);
    const QString first = m_client->enqueue(textMessage("c1", "first"));
    // The runner must be blocked on the first send before the second is enqueued, so the enqueue
    // happens during a run.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->http.heldCount(), 1, 10000);
    const QString second = m_client->enqueue(textMessage("c1", "second"));
    // Drop is set before the release, so any send arriving before retryScheduled also fails.
    // Releasing the held send as dropped ends the run on a network failure.
    phase = Phase::Drop;
    m_chat->http.releaseHeld(HttpAnswer::dropped());

    QTRY_COMPARE_WITH_TIMEOUT(m_chat->accepted, (QStringList{first, second}), 10000);
    QVERIFY(retryPendingAtResend.has_value());
    // True means the resending run started while the retry timer was still pending. It did not
    // wait for the timer.
    QVERIFY(*retryPendingAtResend);
    QVERIFY(m_client->waitIdle());
    // Once both are sent, the pending retry is cleared.
    QVERIFY(!m_client->runner->isRetryPending());
}

void OutboxRunnerTest::refusedEntryDoesNotBlockTheNext()
{
    const QStringList ids{m_client->enqueue(textMessage("c1", "one")), m_client->enqueue(textMessage("c1", "two")),
                          m_client->enqueue(textMessage("c1", "three"))};
    m_chat->decide = [refused = ids[1]](const QString &id) {
        // Only ids[1] is refused with a 422 and a detail text. The others are accepted.
        return id == refused ? HttpAnswer::reply(422, R"({"detail":"body must not be empty"})")
                             : HttpAnswer::reply(201, {});
    };
    QSignalSpy failed(m_client->runner.get(), &OutboxRunner::entryFailed);
    m_client->runner->startOutbox(&m_client->slice);
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->accepted, (QStringList{ids[0], ids[2]}), 10000);
    QVERIFY(m_client->waitIdle());

    // The refusal emits entryFailed once. The run carries on to ids[2] rather than stopping as it
    // does on a network failure.
    QCOMPARE(failed.size(), 1);
    const std::optional<QJsonObject> entry = m_client->storedEntry(ids[1]);
    QVERIFY(entry);
    QCOMPARE(entry->value("status").toString(), QStringLiteral("failed"));
    // last_error holds the server's detail text as it stands.
    QCOMPARE(entry->value("last_error").toString(), QStringLiteral("body must not be empty"));
    QCOMPARE(entry->value("attempts").toInt(), 1);
    // The slice's copy of the failed entry matches the stored row field for field.
    QVERIFY(m_client->slice.entry(ids[1]).value() == *entry);
    // A refusal does not schedule a retry.
    QVERIFY(!m_client->runner->isRetryPending());
}

void OutboxRunnerTest::refusalText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");
    // Each row gives a response body, the status as text and the message expected from
    // refusalText.
    QTest::newRow("detail text") << QByteArray(R"({"detail":"No access"})") << "403"
                                 << "No access";
    QTest::newRow("detail not a text") << QByteArray(R"({"detail":[1]})") << "409"
                                       << "Request failed (409)";
    QTest::newRow("no body") << QByteArray() << "500"
                             << "Request failed (500)";
    // An empty status text is reported as "unknown".
    QTest::newRow("no status") << QByteArray("{}") << ""
                               << "Request failed (unknown)";
}

void OutboxRunnerTest::refusalText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QFETCH(QString, expected);
    // An empty or non-object body parses to an empty object, so refusalText then relies on the
    // status alone.
    QCOMPARE(outbox::refusalText(QJsonDocument::fromJson(body).object(), status), expected);
}

void OutboxRunnerTest::retryOnlyResendsFailedEntries()
{
    const QString queued = m_client->enqueue(textMessage("c1", "queued"));
    // Retrying a queued entry or an unknown id changes nothing. Only failed entries are resent.
    m_client->runner->retryOutboxEntry(queued);
    m_client->runner->retryOutboxEntry(QStringLiteral("unknown"));
    QCOMPARE(m_client->storedEntry(queued)->value("status").toString(), QStringLiteral("queued"));
    QCOMPARE(m_client->storedEntries().size(), 1);

    m_chat->decide = [](const QString &) {
        return HttpAnswer::reply(403, R"({"detail":"No"})");
    };
    m_client->runner->startOutbox(&m_client->slice);
    // `value_or` keeps this from dereferencing an empty optional while the entry is not yet in the
    // slice.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->slice.entry(queued).value_or(QJsonObject()).value("status").toString(),
                              QStringLiteral("failed"), 10000);
    QVERIFY(m_client->waitIdle());

    m_chat->decide = [](const QString &) {
        return HttpAnswer::reply(201, {});
    };
    // Retrying the failed entry resends it and removes it from the store and slice once it is
    // accepted.
    m_client->runner->retryOutboxEntry(queued);
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->accepted, QStringList{queued}, 10000);
    QTRY_COMPARE(m_client->slice.size(), 0);
    QVERIFY(m_client->storedEntries().isEmpty());
}

void OutboxRunnerTest::echoRetiresQueuedEntry()
{
    // The send failed in transport after the server took the message: the entry is queued.
    const QString id = m_client->enqueue(textMessage("c1", "already there"));
    // Acknowledging a queued entry before any run deletes it from the store outright.
    m_client->runner->acknowledgeOutboxEntry(id);
    QVERIFY(!m_client->storedEntry(id));
    QSignalSpy started(m_client->runner.get(), &OutboxRunner::outboxStarted);
    m_client->runner->startOutbox(&m_client->slice);
    QVERIFY(started.wait(10000));
    QVERIFY(m_client->waitIdle());
    QCOMPARE(m_client->slice.size(), 0);
    // The run that starts afterwards has nothing to send.
    QVERIFY(m_chat->attempted.isEmpty());
}

void OutboxRunnerTest::echoLeavesEntryBeingSentToItsRun()
{
    m_chat->decide = [](const QString &) {
        return HttpAnswer::held();
    };
    m_client->runner->startOutbox(&m_client->slice);
    const QString id = m_client->enqueue(textMessage("c1", "in flight"));
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->http.heldCount(), 1, 10000);

    // The entry is mid-send, so acknowledging it must leave the stored row "sending" for the run
    // in progress to finish.
    m_client->runner->acknowledgeOutboxEntry(id);
    const std::optional<QJsonObject> entry = m_client->storedEntry(id); // read after the acknowledgement
    QVERIFY(entry);
    QCOMPARE(entry->value("status").toString(), QStringLiteral("sending"));

    // A held answer skips the handler's bookkeeping, so the acceptance is recorded by hand here.
    m_chat->accepted.append(id);
    // The held send is released with a hand-built message record for this entry.
    m_chat->http.releaseHeld(
        HttpAnswer::reply(201, QJsonDocument(QJsonObject{{"id", "m1"},
                                                         {"channel_id", "c1"},
                                                         {"client_msg_id", id},
                                                         {"body", "in flight"},
                                                         {"created_at", "2030-01-01T00:00:00.000Z"},
                                                         {"attachments", QJsonArray()}})
                                   .toJson()));
    QTRY_COMPARE_WITH_TIMEOUT(m_client->slice.size(), 0, 10000);
    QVERIFY(m_client->storedEntries().isEmpty());
    // The entry was sent once only. Its run retired it, and the acknowledgement did not trigger a
    // second send.
    QCOMPARE(m_chat->attempted, QStringList{id});
}

void OutboxRunnerTest::echoOfEntryWithFilesSendsItAgain()
{
    OutboxMessage message = textMessage("c1", "with a file");
    message.files = {memoryFile("report.txt")};
    const QString id = m_client->enqueue(message);
    m_client->runner->acknowledgeOutboxEntry(id);
    // Its files have not been uploaded yet, so acknowledging this entry must keep it in the store.
    QVERIFY(m_client->storedEntry(id)); // the file would be lost with it

    QSignalSpy sent(m_client->runner.get(), &OutboxRunner::entrySent);
    m_client->runner->startOutbox(&m_client->slice);
    QVERIFY(sent.wait(10000));
    QVERIFY(m_client->waitIdle());
    QCOMPARE(m_client->slice.size(), 0);
    QCOMPARE(m_chat->accepted, QStringList{id});
    // The run uploads the file once and then deletes the stored copy.
    QCOMPARE(m_chat->uploads, QStringList{"report.txt"});
    QCOMPARE(m_client->storedFileCount(id), 0);
}

void OutboxRunnerTest::restartResendsEntryLeftSending()
{
    OutboxMessage message = textMessage("c1", "interrupted");
    // The entry is written straight into the table with "sending" and one attempt, as if an
    // earlier process had stopped mid-send.
    QJsonObject entry =
        outbox::makeEntry(message, QUuid::createUuid().toString(QUuid::WithoutBraces), "2030-01-01T00:00:00.000Z", {});
    entry.insert("status", "sending");
    entry.insert("attempts", 1);
    bool stored = false;
    m_client->outboxTable.putOutboxEntry(entry, {}, nullptr, [&](const auto &r) { stored = r.ok(); });
    QTRY_VERIFY(stored);

    QSignalSpy sent(m_client->runner.get(), &OutboxRunner::entrySent);
    QSignalSpy started(m_client->runner.get(), &OutboxRunner::outboxStarted);
    m_client->runner->startOutbox(&m_client->slice);
    // A second start on the same slice must not load the stored entries again. outboxStarted fires
    // once and the entry is sent once.
    m_client->runner->startOutbox(&m_client->slice); // a second start loads nothing again
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 10000);
    QVERIFY(m_client->waitIdle());
    QCOMPARE(started.size(), 1);
    QCOMPARE(m_chat->accepted, QStringList{outbox::clientMsgId(entry)});
    QVERIFY(m_client->storedEntries().isEmpty());
    QCOMPARE(m_client->slice.size(), 0);
}

void OutboxRunnerTest::entryLeftSendingWaitsForTheLock()
{
    // Another process holds the lock and may be sending the entry right now: it is left alone
    // until the lock comes free, then requeued and sent.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject entry = outbox::makeEntry(textMessage("c1", "theirs"), id, "2030-01-01T00:00:00.000Z", {});
    entry.insert("status", "sending");
    bool stored = false;
    m_client->outboxTable.putOutboxEntry(entry, {}, nullptr, [&](const auto &r) { stored = r.ok(); });
    QTRY_VERIFY(stored);
    // The runner's lock is taken in this process before the runner starts, so to the runner it is
    // held by someone else.
    QLockFile other(m_client->runner->lockFilePath());
    QVERIFY(other.tryLock(0));
    // However long a live process has held it.
    QVERIFY(ageFile(m_client->runner->lockFilePath()));

    QSignalSpy started(m_client->runner.get(), &OutboxRunner::outboxStarted);
    m_client->runner->startOutbox(&m_client->slice);
    QVERIFY(started.wait(10000));
    // Both the slice and the store still show "sending", and the runner stays running while it
    // waits.
    QCOMPARE(m_client->slice.entry(id)->value("status").toString(), QStringLiteral("sending"));
    QVERIFY(m_client->runner->isRunning()); // waiting for the lock
    QCOMPARE(m_client->storedEntry(id)->value("status").toString(), QStringLiteral("sending"));
    QVERIFY(m_chat->attempted.isEmpty());

    // Freeing the lock lets the runner requeue the entry and send it.
    other.unlock();
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->accepted, QStringList{id}, 10000);
    QTRY_COMPARE(m_client->slice.size(), 0);
}

void OutboxRunnerTest::abandonedLockFileIsTaken_data()
{
    QTest::addColumn<QByteArray>("contents");
    // A process killed between creating the lock file and writing its id into it.
    QTest::newRow("empty") << QByteArray();
    // The id of the process that held it now belongs to another running process (this one).
    QTest::newRow("names a running process") << QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                                    QCoreApplication::applicationName().toUtf8() + '\n' +
                                                    QSysInfo::machineHostName().toUtf8() + '\n';
}

void OutboxRunnerTest::abandonedLockFileIsTaken()
{
    QFETCH(QByteArray, contents);
    {
        QFile left(m_client->runner->lockFilePath());
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(contents);
    }
    QVERIFY(ageFile(m_client->runner->lockFilePath()));
    m_client->runner->startOutbox(&m_client->slice);
    const QString id = m_client->enqueue(textMessage("c1", "after a crash"));
    // With the leftover lock file aged past its stale time, the runner takes the lock and sends
    // the new entry.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->accepted, QStringList{id}, 10000);
    QVERIFY(m_client->waitIdle());
    QVERIFY(m_client->storedEntries().isEmpty());
}

void OutboxRunnerTest::discardRemovesEntryAndFiles()
{
    OutboxMessage message = textMessage("c1", "never mind");
    message.files = {memoryFile("x.txt")};
    m_chat->decide = [](const QString &) {
        return HttpAnswer::reply(403, R"({"detail":"No"})");
    };
    QSignalSpy failed(m_client->runner.get(), &OutboxRunner::entryFailed);
    m_client->runner->startOutbox(&m_client->slice);
    const QString id = m_client->enqueue(message);
    // Discarding is tried only after the refusal has made the entry "failed".
    QVERIFY(failed.wait(10000));
    QVERIFY(m_client->slice.entry(id));
    // Discarding removes the stored row and its files at once. It also removes the slice entry and
    // leaves no channel in the slice's per-channel index.
    m_client->runner->discardOutboxEntry(id);
    QVERIFY(!m_client->storedEntry(id));
    QCOMPARE(m_client->storedFileCount(id), 0);
    QTRY_COMPARE(m_client->slice.size(), 0);
    QVERIFY(m_client->slice.idsByChannelMap().isEmpty());
}

void OutboxRunnerTest::reconcilesIntoCachedListAndThread()
{
    // p1 is the cached parent message, older than anything the outbox will create.
    const QJsonObject older{{"id", "p1"},
                            {"channel_id", "c1"},
                            {"body", "older"},
                            {"client_msg_id", QJsonValue()},
                            {"created_at", "2029-01-01T00:00:00.000Z"},
                            {"reply_count", 0},
                            {"attachments", QJsonArray()}};
    // This is the key of the cached channel list. The thread key below adds the parent's messageId
    // to it.
    const QJsonObject channel{{"orgId", "org-1"}, {"channelId", "c1"}};
    m_client->cache.upsertQueryResult("listMessages", channel, api::messagelist::makeResult({older}, true, false));
    QJsonObject thread = channel;
    thread.insert("messageId", "p1");
    // The thread starts cached and empty, so the reply has to be added to it.
    m_client->cache.upsertQueryResult("getThread", thread, QJsonArray());

    m_client->runner->startOutbox(&m_client->slice);
    const QString top = m_client->enqueue(textMessage("c1", "top level"));
    OutboxMessage reply = textMessage("c1", "a reply", "p1");
    reply.files = {memoryFile("r.txt")};
    const QString replyId = m_client->enqueue(reply);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->slice.size(), 0, 10000);

    const QJsonArray items =
        m_client->cache.readQueryEntry("listMessages", channel).data.toObject().value("items").toArray();
    // The list holds the new top-level message first and then p1. The reply stays out of the list
    // and goes into the thread.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject().value("client_msg_id").toString(), top);
    const QJsonObject parent = items.at(1).toObject();
    // The parent's reply count goes from 0 to 1. thread_last_reply_at is compared as text, which
    // orders fixed-width ISO timestamps correctly.
    QCOMPARE(parent.value("reply_count").toInt(), 1);
    QVERIFY(parent.value("thread_last_reply_at").toString() > older.value("created_at").toString());
    const QJsonArray replies = m_client->cache.readQueryEntry("getThread", thread).data.toArray();
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.at(0).toObject().value("client_msg_id").toString(), replyId);
    // The reply in the thread carries the attachment uploaded for its file.
    QCOMPARE(replies.at(0).toObject().value("attachments").toArray().size(), 1);
    QCOMPARE(m_chat->uploads, QStringList{"r.txt"});
}

// The test runs on a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(OutboxRunnerTest)
#include "tst_outbox_runner.moc"
