// The files of sent messages, on the real cache database, against a scripted chat server that
// keeps what it stores: uploads that fail in transport retry on their own without holding back
// later messages, and an upload whose answer was lost is not repeated. Also the answers to a send
// that say the message was stored without naming it.

#include "HttpFixture.h"
#include "OutboxTestClient.h"

#include "api/AttachmentUpload.h"
#include "api/MessageListRules.h"
#include "data/OutboxEntry.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace vantu;
using namespace vantu::data;
using namespace vantu::testing;

namespace {

// A chat server in memory: messages deduplicated by client_msg_id, attachments stored, pages and
// threads listed. `uploadRule` chooses per file name what becomes of an upload.
struct KeepingChat
{
    // Store keeps the file and answers 201 with the attachment record; Drop keeps nothing and
    // answers with HttpAnswer::dropped(); StoreThenHold keeps the file but answers with
    // HttpAnswer::held(), which http.heldCount() then counts.
    enum class Upload { Store, Drop, StoreThenHold };

    HttpFixture http;
    QList<QJsonObject> messages; // in the order stored
    QStringList sendAnswers;     // client_msg_ids, one per send received
    QStringList uploadsReceived; // file names, one per upload request received
    std::function<Upload(const QString &name)> uploadRule = [](const QString &) {
        return Upload::Store;
    };
    // A non-empty body replaces the answer to a send (the message is stored all the same).
    QByteArray sendBody;
    // Applies only when a send stores a new message; a repeated client_msg_id always gets 200 with
    // the stored record.
    int sendStatus = 201;

    // Routes every request the fixture receives through answer(). The lambda captures this, so the
    // object must stay at one address; the tests keep it behind a unique_ptr.
    KeepingChat()
    {
        http.handler = [this](const HttpExchange &request) {
            return answer(request);
        };
    }

    // Linear search by server id; the pointer points into messages and is only good until that
    // list changes.
    QJsonObject *find(const QString &id)
    {
        for (QJsonObject &message : messages)
            if (message.value("id").toString() == id)
                return &message;
        return nullptr;
    }
    // Sorted so comparisons ignore upload order; an unknown id yields an empty list.
    QStringList attachmentNames(const QString &id)
    {
        QStringList names;
        if (const QJsonObject *message = find(id))
            for (const QJsonValue &a : message->value("attachments").toArray())
                names.append(a.toObject().value("filename").toString());
        names.sort();
        return names;
    }

    HttpAnswer answer(const HttpExchange &request)
    {
        // The path begins with '/', so splitting gives an empty first piece:
        // "/api/v1/organizations/o/channels/c/messages" becomes 8 pieces with the channel at index
        // 6, and a longer path puts the message id at 8 and the action at 9.
        const QStringList path = QString::fromUtf8(request.path()).split('/');
        // /api/v1/organizations/{org}/channels/{channel}/messages[/{id}/(attachments|thread)]
        const QString channelId = path.value(6);
        if (request.method == "POST" && path.size() == 8)
            return send(channelId, QJsonDocument::fromJson(request.body).object());
        if (request.method == "POST" && path.value(9) == "attachments")
            return upload(path.value(8), request.body);
        // A thread lists every stored message whose parent is the path's message id, in stored
        // order; the limit is the size of the whole store, so it never cuts anything.
        if (request.method == "GET" && path.value(9) == "thread")
            return listed(
                [&](const QJsonObject &m) { return m.value("parent_message_id").toString() == path.value(8); },
                messages.size());
        if (request.method == "GET" && path.size() == 8)
            return page(channelId, QUrlQuery(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1))));
        return HttpAnswer::reply(404, R"({"detail":"Not found"})");
    }

    HttpAnswer send(const QString &channelId, const QJsonObject &body)
    {
        // Every send is recorded before the duplicate check, so a resend shows up in sendAnswers
        // even though nothing new is stored.
        const QString clientMsgId = body.value("client_msg_id").toString();
        sendAnswers.append(clientMsgId);
        // Deduplicates by client_msg_id: the stored record comes back with 200, and sendStatus and
        // sendBody play no part.
        for (const QJsonObject &message : std::as_const(messages))
            if (message.value("client_msg_id").toString() == clientMsgId)
                return HttpAnswer::reply(200, QJsonDocument(message).toJson());
        // New ids are numbered from the store size with three zero-padded digits, and created_at
        // seconds start at 10. For example, the first message is m001 at :10.000Z and the second
        // is m002 at :11.000Z, so later messages sort later.
        const QJsonObject message{{"id", QStringLiteral("m%1").arg(messages.size() + 1, 3, 10, QLatin1Char('0'))},
                                  {"channel_id", channelId},
                                  {"parent_message_id", body.value("parent_message_id")},
                                  {"body", body.value("body")},
                                  {"created_at", QStringLiteral("2030-01-01T00:00:%1.000Z").arg(messages.size() + 10)},
                                  {"client_msg_id", clientMsgId},
                                  {"reply_count", 0},
                                  {"attachments", QJsonArray()}};
        messages.append(message);
        // The message is already stored here; sendBody only changes what the client is told.
        return HttpAnswer::reply(sendStatus, sendBody.isEmpty() ? QJsonDocument(message).toJson() : sendBody);
    }

    HttpAnswer upload(const QString &messageId, const QByteArray &body)
    {
        const QByteArray marker = "filename=\"";
        // Parses the multipart body by hand: the file name runs from filename=" to the next quote,
        // and the content runs from the blank line after it to the last "\r\n--" boundary. That
        // distance gives the stored size.
        const qsizetype at = body.indexOf(marker) + marker.size();
        const QString name = QString::fromUtf8(body.mid(at, body.indexOf('"', at) - at));
        const qsizetype contentAt = body.indexOf("\r\n\r\n", at) + 4;
        const qsizetype size = body.lastIndexOf("\r\n--") - contentAt;
        // Recorded before the message lookup and the rule, so uploads that are dropped or get 404
        // are counted as well.
        uploadsReceived.append(name);
        QJsonObject *message = find(messageId);
        if (!message)
            return HttpAnswer::reply(404, R"({"detail":"Message not found"})");
        const Upload rule = uploadRule(name);
        if (rule == Upload::Drop)
            return HttpAnswer::dropped();
        QJsonArray attachments = message->value("attachments").toArray();
        // The attachment id numbers all uploads received so far, dropped ones included, so ids can
        // skip values.
        const QJsonObject attachment{{"id", QStringLiteral("a%1").arg(uploadsReceived.size())},
                                     {"url", "/files/" + name},
                                     {"filename", name},
                                     {"mime_type", "text/plain"},
                                     {"size", size}};
        attachments.append(attachment);
        message->insert("attachments", attachments);
        // With StoreThenHold the attachment is already on the message, so the server has the file
        // even though its answer never goes out.
        return rule == Upload::StoreThenHold ? HttpAnswer::held()
                                             : HttpAnswer::reply(201, QJsonDocument(attachment).toJson());
    }

    // Lists the channel's top-level messages newest first, up to limit, before the cursor. A
    // message counts as older when its created_at sorts lower than before, or equals it with a
    // lower id than before_id. E.g. before :11.000Z with before_id m002 keeps m001 but not m002
    // itself.
    HttpAnswer page(const QString &channelId, const QUrlQuery &query)
    {
        const QString before = query.queryItemValue("before", QUrl::FullyDecoded);
        const QString beforeId = query.queryItemValue("before_id", QUrl::FullyDecoded);
        QList<QJsonObject> newestFirst(messages.crbegin(), messages.crend());
        const auto older = [&](const QJsonObject &m) {
            const QString createdAt = m.value("created_at").toString();
            return before.isEmpty() || createdAt < before ||
                   (createdAt == before && !beforeId.isEmpty() && m.value("id").toString() < beforeId);
        };
        QJsonArray items;
        for (const QJsonObject &m : newestFirst)
            if (m.value("channel_id").toString() == channelId && m.value("parent_message_id").isNull() && older(m) &&
                items.size() < query.queryItemValue("limit").toInt())
                items.append(m);
        return HttpAnswer::reply(200, QJsonDocument(items).toJson());
    }

    template <typename Keep> HttpAnswer listed(Keep keep, qsizetype limit)
    {
        QJsonArray items;
        for (const QJsonObject &m : std::as_const(messages))
            if (keep(m) && items.size() < limit)
                items.append(m);
        return HttpAnswer::reply(200, QJsonDocument(items).toJson());
    }
};

// A file held in memory, with the body "content of " followed by its name; the last member is left
// default.
api::UploadFile memoryFile(const QString &name)
{
    return {name, QStringLiteral("text/plain"), "content of " + name.toUtf8(), {}};
}

} // namespace

class OutboxUploadsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failingUploadDoesNotHoldBackLaterMessages();
    void uploadWhoseAnswerWasLostIsNotRepeated();
    void storedAnswerWithoutMessageRetiresTheEntry_data();
    void storedAnswerWithoutMessageRetiresTheEntry();

private:
    // init() builds these in this order and cleanup() releases them in reverse, since the client
    // uses the folder for storage and the chat's URL for requests.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<KeepingChat> m_chat;
    std::unique_ptr<OutboxTestClient> m_client;
};

// Every test function gets a fresh folder, server and client, so the cache database starts empty
// each time.
void OutboxUploadsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    m_chat = std::make_unique<KeepingChat>();
    m_client = std::make_unique<OutboxTestClient>(m_folder->path(), m_chat->http.baseUrl());
}

void OutboxUploadsTest::cleanup()
{
    m_client.reset();
    m_chat.reset();
    m_folder.reset();
}

void OutboxUploadsTest::failingUploadDoesNotHoldBackLaterMessages()
{
    bool networkDown = true;
    // Captures networkDown by reference, so setting it to false later changes what the server does
    // to stuck.txt mid-run.
    m_chat->uploadRule = [&](const QString &name) {
        return name == "stuck.txt" && networkDown ? KeepingChat::Upload::Drop : KeepingChat::Upload::Store;
    };
    OutboxMessage withFiles = textMessage("c1", "two files");
    withFiles.files = {memoryFile("fine.txt"), memoryFile("stuck.txt")};
    // All three messages are queued before the outbox starts, so it finds them already waiting.
    const QString first = m_client->enqueue(withFiles);
    const QStringList later{m_client->enqueue(textMessage("c1", "after")),
                            m_client->enqueue(textMessage("c2", "and after"))};
    QSignalSpy uploadRetries(&m_client->runner->uploads(), &OutboxUploads::retryScheduled);
    QSignalSpy sent(m_client->runner.get(), &OutboxRunner::entrySent);
    m_client->runner->startOutbox(&m_client->slice);

    // The later messages go out while the file keeps failing, which backs off on its own.
    QTRY_COMPARE_WITH_TIMEOUT(uploadRetries.size(), 2, 15000);
    // The upload backoff doubles: first OUTBOX_RETRY_FIRST_MS, then twice that.
    QCOMPARE(uploadRetries.at(0).at(0).toInt(), OUTBOX_RETRY_FIRST_MS);
    QCOMPARE(uploadRetries.at(1).at(0).toInt(), 2 * OUTBOX_RETRY_FIRST_MS);
    QTRY_COMPARE(sent.size(), 2);
    // The first message itself was sent ahead of the later ones. Only its file upload keeps
    // failing, which is why the later messages are not held back.
    QCOMPARE(m_chat->sendAnswers, (QStringList{first} + later));
    // Only the first entry remains, still uploading, with one of its two files still stored by the
    // client.
    QCOMPARE(m_client->slice.size(), 1);
    const std::optional<QJsonObject> waiting = m_client->storedEntry(first);
    QVERIFY(waiting);
    QCOMPARE(waiting->value("status").toString(), QStringLiteral("uploading"));
    QCOMPARE(m_client->storedFileCount(first), 1);
    QVERIFY(!m_client->runner->isRetryPending()); // the queue itself has nothing to retry

    networkDown = false;
    // Once stuck.txt is accepted, the first entry is reported sent third, and the record it
    // carries already lists both attachments.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, 15000);
    QCOMPARE(sent.at(2).at(0).toString(), first);
    QCOMPARE(sent.at(2).at(1).toJsonObject().value("attachments").toArray().size(), 2);
    QVERIFY(m_client->waitIdle());
    const QString messageId = m_chat->messages.at(0).value("id").toString();
    QCOMPARE(m_chat->attachmentNames(messageId), (QStringList{"fine.txt", "stuck.txt"}));
    // fine.txt went up only once, so the retries repeat only the file that failed.
    QCOMPARE(m_chat->uploadsReceived.count("fine.txt"), 1);
    QCOMPARE(m_chat->sendAnswers.size(), 3); // nothing was sent twice
    QVERIFY(m_client->storedEntries().isEmpty());
    QCOMPARE(m_client->slice.size(), 0);
    QCOMPARE(m_client->runner->uploads().retryDelayMs(), 0);
}

void OutboxUploadsTest::uploadWhoseAnswerWasLostIsNotRepeated()
{
    // A reply's file reaches the server, and the program ends before the answer comes; the
    // program started again finds the file there.
    m_client->runner->startOutbox(&m_client->slice);
    // The parent is sent and confirmed first, so the reply has a real server id to hang under.
    const QString parentId = m_client->enqueue(textMessage("c1", "parent"));
    QTRY_COMPARE_WITH_TIMEOUT(m_client->slice.size(), 0, 10000);
    QVERIFY(m_client->waitIdle());

    m_chat->uploadRule = [](const QString &name) {
        return name == "lost.txt" ? KeepingChat::Upload::StoreThenHold : KeepingChat::Upload::Store;
    };
    OutboxMessage reply = textMessage("c1", "a reply", m_chat->messages.at(0).value("id").toString());
    reply.files = {memoryFile("lost.txt"), memoryFile("later.txt")};
    const QString replyId = m_client->enqueue(reply);
    // lost.txt is now on the server, and its answer is being held.
    QTRY_COMPARE_WITH_TIMEOUT(m_chat->http.heldCount(), 1, 10000);
    // The program ends, and its connection with it.
    m_client->runner.reset();
    // Cancels every AttachmentUpload still owned by the request layer, so no upload of the ended
    // runner keeps going once the new one starts.
    for (api::AttachmentUpload *upload : m_client->requests.findChildren<api::AttachmentUpload *>())
        upload->cancel();
    // makeRunner builds a new runner in the same client, which is then started on the same slice;
    // from here every upload is stored normally.
    m_client->makeRunner();
    m_chat->uploadRule = [](const QString &) {
        return KeepingChat::Upload::Store;
    };

    QSignalSpy sent(m_client->runner.get(), &OutboxRunner::entrySent);
    m_client->runner->startOutbox(&m_client->slice);
    QVERIFY(sent.wait(10000));
    QVERIFY(m_client->waitIdle());
    QCOMPARE(sent.at(0).at(0).toString(), replyId);
    // lost.txt reached the server only once, yet the reply ends with both files.
    QCOMPARE(m_chat->uploadsReceived.count("lost.txt"), 1);
    QCOMPARE(m_chat->attachmentNames(m_chat->messages.at(1).value("id").toString()),
             (QStringList{"later.txt", "lost.txt"}));
    // Each message was sent exactly once across both runs.
    QCOMPARE(m_chat->sendAnswers, (QStringList{parentId, replyId}));
    QVERIFY(m_client->storedEntries().isEmpty());
}

// Each row is a success status whose body names no message: an object without id, a list, a
// string, null, and text that is not JSON.
void OutboxUploadsTest::storedAnswerWithoutMessageRetiresTheEntry_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("object without id") << 201 << QByteArray(R"({"ok":true})");
    QTest::newRow("list") << 201 << QByteArray("[]");
    QTest::newRow("text") << 200 << QByteArray(R"("stored")");
    QTest::newRow("null") << 201 << QByteArray("null");
    QTest::newRow("not json") << 201 << QByteArray("<html>");
}

void OutboxUploadsTest::storedAnswerWithoutMessageRetiresTheEntry()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const QJsonObject channel{{"orgId", "org-1"}, {"channelId", "c1"}};
    // Seeds an empty cached message list for c1, so whatever the outbox inserts into it after the
    // send can be checked.
    m_client->cache.upsertQueryResult("listMessages", channel, api::messagelist::makeResult({}, true, false));
    m_chat->sendStatus = status;
    m_chat->sendBody = body;
    QSignalSpy sent(m_client->runner.get(), &OutboxRunner::entrySent);
    QSignalSpy failed(m_client->runner.get(), &OutboxRunner::entryFailed);
    m_client->runner->startOutbox(&m_client->slice);
    const QString id = m_client->enqueue(textMessage("c1", "stored all the same"));

    // The entry is expected to count as sent, not failed, and to leave both the stored entries and
    // the slice.
    QVERIFY(sent.wait(10000));
    QVERIFY(m_client->waitIdle());
    QCOMPARE(sent.at(0).at(0).toString(), id);
    QVERIFY(failed.isEmpty());
    QVERIFY(m_client->storedEntries().isEmpty());
    QCOMPARE(m_client->slice.size(), 0);
    // Every item that reached the cached list must pass outbox::isMessageRecord, so none of these
    // bodies ends up as an item.
    for (const QJsonValue &item :
         m_client->cache.readQueryEntry("listMessages", channel).data.toObject().value("items").toArray())
        QVERIFY(outbox::isMessageRecord(item));
    // One send only: the odd answer does not make the outbox try again.
    QCOMPARE(m_chat->sendAnswers, QStringList{id});
}

QTEST_GUILESS_MAIN(OutboxUploadsTest)
#include "tst_outbox_uploads.moc"
