// The outbox's cycle against the reference server, on the real cache database: send (with a
// file), fail, resend, discard, and the echo of a message the server already has; then a
// restart that finds an entry left "sending" half-way through its uploads.

#include "OutboxTestClient.h"
#include "OutboxTestServer.h"

#include "api/AttachmentUpload.h"
#include "data/OutboxEntry.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace vantu;
using namespace vantu::data;

// These tests run the outbox against a reference server shared by the whole test case. Each test
// function makes its own clients in their own temporary folders.
class OutboxServerTest : public QObject
{
    Q_OBJECT

private slots:
    // The server is started once, and one user, organization and channel are created. All three
    // test functions send into that one channel.
    void initTestCase();
    void cleanupTestCase();
    void sendFailResendDiscardEcho();
    void restartAfterPartialUploadsSendsEachFileOnce();
    // Last: it moves the server's clock a day on.
    void fileRefusedForAnExpiredTokenIsUploadedAfterARefresh();

private:
    std::unique_ptr<OutboxTestClient> client(const QString &folder);
    QJsonArray serverMessages();
    QJsonArray serverMessagesWith(const QString &clientMsgId);

    // The server's data folder lives for the whole test case.
    QTemporaryDir m_serverData;
    std::unique_ptr<OutboxTestServer> m_server;
    // The last test replaces this with a fresh sign-in after moving the clock.
    QString m_token;
    QString m_userId;
    QString m_orgId;
    QString m_channelId;
};

void OutboxServerTest::initTestCase()
{
    m_server = std::make_unique<OutboxTestServer>(m_serverData.path());
    // An empty result from start means the server did not start.
    QVERIFY2(!m_server->start().isEmpty(), "the server did not start");
    // `signIn` also writes the user's id through the pointer.
    m_token = m_server->signIn(QStringLiteral("outbox@example.com"), &m_userId);
    QVERIFY(!m_token.isEmpty());
    const auto org = m_server->call("POST", "/organizations", {{"name", "Outbox Co"}}, m_token);
    QVERIFY(org);
    m_orgId = org->toObject().value("id").toString();
    const auto channel =
        m_server->call("POST", "/organizations/" + m_orgId + "/channels", {{"name", "outbox"}}, m_token);
    QVERIFY(channel);
    m_channelId = channel->toObject().value("id").toString();
}

void OutboxServerTest::cleanupTestCase()
{
    m_server.reset();
}

std::unique_ptr<OutboxTestClient> OutboxServerTest::client(const QString &folder)
{
    // Each client gets the shared access token with an empty refresh token, and knows its own user
    // id.
    auto c = std::make_unique<OutboxTestClient>(folder, m_server->baseUrl());
    c->tokens.storeTokens(m_token, QString());
    c->myId = m_userId;
    return c;
}

QJsonArray OutboxServerTest::serverMessages()
{
    const auto list = m_server->call(
        "GET", "/organizations/" + m_orgId + "/channels/" + m_channelId + "/messages?limit=100", {}, m_token);
    return list ? list->toArray() : QJsonArray();
}

// Counting the matches by client_msg_id is how the tests catch a message sent twice or not at all.
QJsonArray OutboxServerTest::serverMessagesWith(const QString &clientMsgId)
{
    QJsonArray found;
    for (const QJsonValue &message : serverMessages())
        if (message.toObject().value("client_msg_id").toString() == clientMsgId)
            found.append(message);
    return found;
}

void OutboxServerTest::sendFailResendDiscardEcho()
{
    QTemporaryDir folder;
    auto c = client(folder.path());
    QSignalSpy sent(c->runner.get(), &OutboxRunner::entrySent);
    QSignalSpy failed(c->runner.get(), &OutboxRunner::entryFailed);
    c->runner->startOutbox(&c->slice);

    // Send, with a file.
    OutboxMessage hello{m_orgId, m_channelId, QString(), "hello", {{"hello.txt", "text/plain", "hello file", {}}}};
    const QString helloId = c->enqueue(hello);
    QVERIFY(sent.wait(15000) || !sent.isEmpty());
    QCOMPARE(sent.at(0).at(0).toString(), helloId);
    QVERIFY(c->waitIdle());
    QJsonArray onServer = serverMessagesWith(helloId);
    QCOMPARE(onServer.size(), 1);
    QCOMPARE(onServer.at(0).toObject().value("attachments").toArray().size(), 1);
    QVERIFY(c->storedEntries().isEmpty());

    // Fail: the server refuses, the entry keeps the reason.
    const QJsonObject refuse{{"path_pattern", "/messages$"}, {"status", 503}, {"method", "POST"}};
    QVERIFY(m_server->call("POST", "/dev/faults/status", refuse));
    const QString refusedId = c->enqueue({m_orgId, m_channelId, QString(), "refused at first", {}});
    QVERIFY(failed.wait(15000) || !failed.isEmpty());
    QVERIFY(c->waitIdle());
    std::optional<QJsonObject> entry = c->storedEntry(refusedId);
    QVERIFY(entry);
    QCOMPARE(entry->value("status").toString(), QStringLiteral("failed"));
    // The reason text is only checked to be non-empty, since it comes from the server.
    QVERIFY(!entry->value("last_error").toString().isEmpty());
    QCOMPARE(c->slice.entry(refusedId)->value("status").toString(), QStringLiteral("failed"));
    QVERIFY(serverMessagesWith(refusedId).isEmpty());

    // Resend once the server takes messages again.
    QVERIFY(m_server->call("DELETE", "/dev/faults"));
    c->runner->retryOutboxEntry(refusedId);
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, 15000);
    QVERIFY(c->waitIdle());
    QCOMPARE(serverMessagesWith(refusedId).size(), 1);
    QVERIFY(!c->slice.entry(refusedId));

    // Discard a refused entry: it never reaches the server.
    QVERIFY(m_server->call("POST", "/dev/faults/status", refuse));
    const QString discardedId = c->enqueue({m_orgId, m_channelId, QString(), "thrown away", {}});
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 15000);
    QVERIFY(c->waitIdle());
    // The faults are cleared before the discard. The flush after it would then deliver the entry
    // if the discard had left anything behind.
    QVERIFY(m_server->call("DELETE", "/dev/faults"));
    c->runner->discardOutboxEntry(discardedId);
    QTRY_VERIFY(!c->slice.entry(discardedId));
    QVERIFY(c->storedEntries().isEmpty());
    c->runner->flushOutbox();
    QVERIFY(c->waitIdle());
    QVERIFY(serverMessagesWith(discardedId).isEmpty());

    // Echo: the server took a message whose answer never arrived, so its entry is still queued
    // (a second client that is not running yet holds it); the echo retires it.
    QTemporaryDir otherFolder;
    // The second client has its own folder and is not started, so its entry stays queued.
    auto other = client(otherFolder.path());
    const QString echoedId = other->enqueue({m_orgId, m_channelId, QString(), "echoed", {}});
    // The message is posted directly with the same client_msg_id. The server now has it even
    // though no answer reached the outbox.
    QVERIFY(m_server->call("POST", "/organizations/" + m_orgId + "/channels/" + m_channelId + "/messages",
                           {{"body", "echoed"}, {"client_msg_id", echoedId}}, m_token));
    // Acknowledging the still-queued entry deletes it before the second client ever starts.
    other->runner->acknowledgeOutboxEntry(echoedId);
    QVERIFY(!other->storedEntry(echoedId));
    QSignalSpy otherStarted(other->runner.get(), &OutboxRunner::outboxStarted);
    other->runner->startOutbox(&other->slice);
    QVERIFY(otherStarted.wait(15000));
    QVERIFY(other->waitIdle());
    QCOMPARE(other->slice.size(), 0);
    QCOMPARE(serverMessagesWith(echoedId).size(), 1);
    // This runs first among the test functions, so the channel holds exactly three messages:
    // hello, the resent one and the echoed one. The discarded entry never arrived.
    QCOMPARE(serverMessages().size(), 3);
}

void OutboxServerTest::restartAfterPartialUploadsSendsEachFileOnce()
{
    // A program ended after the message was sent and its first file uploaded; the entry is still
    // "sending" with both files stored.
    QTemporaryDir folder;
    auto first = client(folder.path());
    OutboxMessage message{m_orgId,
                          m_channelId,
                          QString(),
                          "two files",
                          {{"one.txt", "text/plain", "first file", {}}, {"two.txt", "text/plain", "second file", {}}}};
    const QString id = first->enqueue(message);
    // The message is posted directly, as if the first client had sent it.
    const auto posted = m_server->call("POST", "/organizations/" + m_orgId + "/channels/" + m_channelId + "/messages",
                                       {{"body", "two files"}, {"client_msg_id", id}}, m_token);
    QVERIFY(posted);
    std::optional<bool> uploaded;
    // Only the first file is uploaded, through the first client's requests and onto the message
    // the server created.
    api::uploadAttachmentWithProgress(first->requests, m_orgId, m_channelId, posted->toObject().value("id").toString(),
                                      message.files.at(0), {},
                                      [&](const api::AttachmentUpload::Outcome &o) { uploaded = o.ok; });
    QTRY_VERIFY_WITH_TIMEOUT(uploaded.has_value(), 15000);
    QVERIFY(*uploaded);
    bool marked = false;
    // The entry is marked "sending" with one attempt. Success needs both an ok result and a true
    // value.
    first->outboxTable.setOutboxEntryStatus(id, "sending", 1, std::nullopt, nullptr,
                                            [&](const auto &r) { marked = r.ok() && r.value(); });
    QTRY_VERIFY(marked);
    // Destroying the client ends the program. The restarted client opens the same folder and so
    // the same stored entry.
    first.reset();

    auto restarted = client(folder.path());
    QSignalSpy sent(restarted->runner.get(), &OutboxRunner::entrySent);
    restarted->runner->startOutbox(&restarted->slice);
    QVERIFY(sent.wait(15000) || !sent.isEmpty());
    QVERIFY(restarted->waitIdle());
    const QJsonArray onServer = serverMessagesWith(id);
    QCOMPARE(onServer.size(), 1);
    QStringList names;
    for (const QJsonValue &attachment : onServer.at(0).toObject().value("attachments").toArray())
        names.append(attachment.toObject().value("filename").toString());
    names.sort();
    // Each file appears once: one.txt is not uploaded a second time, and two.txt is uploaded.
    QCOMPARE(names, (QStringList{"one.txt", "two.txt"}));
    QVERIFY(restarted->storedEntries().isEmpty());
}

void OutboxServerTest::fileRefusedForAnExpiredTokenIsUploadedAfterARefresh()
{
    // The message was sent; its file waits to be uploaded while the access token expires.
    QTemporaryDir folder;
    auto c = client(folder.path());
    OutboxMessage message{m_orgId, m_channelId, QString(), "late file", {{"late.txt", "text/plain", "late", {}}}};
    const QString id = c->enqueue(message);
    const auto posted = m_server->call("POST", "/organizations/" + m_orgId + "/channels/" + m_channelId + "/messages",
                                       {{"body", "late file"}, {"client_msg_id", id}}, m_token);
    QVERIFY(posted);
    bool marked = false;
    // The entry is marked posted with the server's record, so only its file upload remains.
    c->outboxTable.markOutboxEntryPosted(id, posted->toObject(), {}, nullptr,
                                         [&](const auto &r) { marked = r.ok() && r.value(); });
    QTRY_VERIFY(marked);
    QString refreshToken;
    // A fresh sign-in gives this client a refresh token to recover with.
    const QString accessToken = m_server->signIn(QStringLiteral("outbox@example.com"), nullptr, &refreshToken);
    c->tokens.storeTokens(accessToken, refreshToken);
    // The server's clock moves 86460 seconds (a day and a minute) on, so the access token the
    // client holds has expired.
    QVERIFY(m_server->call("POST", "/dev/clock/advance", {{"seconds", 86400 + 60}}));
    // The test's own token has expired too, so the helper calls that follow need a fresh one.
    m_token = m_server->signIn(QStringLiteral("outbox@example.com"));

    QSignalSpy sent(c->runner.get(), &OutboxRunner::entrySent);
    c->runner->startOutbox(&c->slice);
    QVERIFY(sent.wait(15000) || !sent.isEmpty());
    QVERIFY(c->waitIdle());
    const QJsonArray onServer = serverMessagesWith(id);
    QCOMPARE(onServer.size(), 1);
    const QJsonArray attachments = onServer.at(0).toObject().value("attachments").toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments.at(0).toObject().value("filename").toString(), QStringLiteral("late.txt"));
    // Exactly one refresh request is sent, and the client ends up with a new access token.
    QCOMPARE(c->requests.refreshRequestsSent(), 1);
    QVERIFY(c->tokens.accessToken() != accessToken);
    QVERIFY(c->storedEntries().isEmpty());
}

QTEST_GUILESS_MAIN(OutboxServerTest)
#include "tst_outbox_server.moc"
