// Messages against a live server: paging, idempotent sending, threads, reactions, pins,
// attachments, unread state, notifications and search, with the membership rules around them.
#include "ApiClient.h"
#include "ServerFixture.h"

#include <QTest>
#include <QUrl>

using namespace vantu::testing;

class ServerMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    // Carol gets an organisation of her own, so she is signed in but an outsider here. The private
    // channel is created by Alice, and Bob is not added to it.
    void initTestCase();

    void pagesNewestFirstWithoutGapsOrRepeats();
    void sendingTwiceWithOneClientIdKeepsOneMessage();
    void sendRejectsBadInput_data();
    void sendRejectsBadInput();
    void membershipDecidesWhoReadsAndWrites_data();
    void membershipDecidesWhoReadsAndWrites();
    void onlyAuthorsEditAndDelete();
    void threadsCountRepliesAndNotifyParticipants();
    void reactionsCarryTheWholeMessage();
    void pinsCarryTheirTime();
    void attachmentsUploadDownloadAndDelete();
    void attachmentDownloadNeedsAccess_data();
    void attachmentDownloadNeedsAccess();
    void unreadCountsAndMentionsFollowTheReadMarker();
    void searchFindsOnlyWhatTheUserMaySee_data();
    void searchFindsOnlyWhatTheUserMaySee();

private:
    // Base messages path of one channel in the test organisation.
    QString messages(const QString &channelId) const
    {
        return QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(m_org, channelId);
    }
    // A null parent sends a top-level message. Passing a message id sends a thread reply instead.
    QJsonObject send(const TestUser &user, const QString &channelId, const QString &body,
                     const QJsonValue &parent = QJsonValue::Null);
    // Returns the channel as `user` sees it, including per-user fields such as unread counts.
    QJsonObject channelOf(const TestUser &user, const QString &channelId);

    ServerFixture m_server;
    std::unique_ptr<ApiClient> m_api;
    TestUser m_alice, m_bob, m_carol;
    QString m_org, m_general, m_secret;
};

void ServerMessagesTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_api = std::make_unique<ApiClient>(m_server);
    m_alice = m_api->signIn(QStringLiteral("alice@example.com"));
    m_bob = m_api->signIn(QStringLiteral("bob@example.com"));
    m_carol = m_api->signIn(QStringLiteral("carol@example.com"));
    m_org = m_api->createOrganization(m_alice, QStringLiteral("Messaging Co"));
    QVERIFY(!m_org.isEmpty());
    QVERIFY(m_api->join(m_alice, m_org, m_bob));
    QVERIFY(!m_api->createOrganization(m_carol, QStringLiteral("Elsewhere")).isEmpty());
    m_general = m_api->channelId(m_alice, m_org, QStringLiteral("general"));
    m_secret = m_api->createChannel(m_alice, m_org, QStringLiteral("secret"), QStringLiteral("private"));
    QVERIFY(!m_secret.isEmpty());
}

// Failures are only logged. The returned object then holds the error reply, so callers reading
// "id" get an empty string.
QJsonObject ServerMessagesTest::send(const TestUser &user, const QString &channelId, const QString &body,
                                     const QJsonValue &parent)
{
    const ApiReply reply =
        m_api->post(messages(channelId),
                    {{QStringLiteral("body"), body}, {QStringLiteral("parent_message_id"), parent}}, user.accessToken);
    if (reply.status != 201)
        qWarning() << "send failed" << reply.status << reply.body;
    return reply.object();
}

QJsonObject ServerMessagesTest::channelOf(const TestUser &user, const QString &channelId)
{
    return m_api->get(QStringLiteral("/api/v1/organizations/%1/channels/%2").arg(m_org, channelId), user.accessToken)
        .object();
}

void ServerMessagesTest::pagesNewestFirstWithoutGapsOrRepeats()
{
    // A new channel, so that only the seven messages below exist in it.
    const QString channel = m_api->createChannel(m_alice, m_org, QStringLiteral("paging"), QStringLiteral("public"));
    QStringList sent;
    // Odd i is sent by Bob, even i by Alice. Prepending leaves `sent` newest first.
    for (int i = 0; i < 7; ++i)
        sent.prepend(send(i % 2 ? m_bob : m_alice, channel, QStringLiteral("message %1").arg(i))
                         .value(QStringLiteral("id"))
                         .toString());

    const QJsonArray first = m_api->get(messages(channel) + QStringLiteral("?limit=3"), m_bob.accessToken).array();
    QCOMPARE(first.size(), 3);
    QStringList seen;
    QJsonObject oldest;
    QJsonArray page = first;
    // Follows the cursor until a page comes back empty. Seven messages at three per page give 3, 3
    // and 1, then an empty page.
    while (!page.isEmpty()) {
        for (const QJsonValue &item : page) {
            const QJsonObject message = item.toObject();
            // The first message has nothing above it to compare against.
            if (!oldest.isEmpty()) {
                // Newest first, ties by id: each message sorts before the one above it.
                const auto key = [](const QJsonObject &m) {
                    // Timestamps have a fixed width (24 characters, checked below), so comparing
                    // the concatenated strings orders by time first and falls back to the id only
                    // on equal times.
                    return m.value(QStringLiteral("created_at")).toString() + m.value(QStringLiteral("id")).toString();
                };
                QVERIFY(key(message) < key(oldest));
            }
            seen.append(message.value(QStringLiteral("id")).toString());
            oldest = message;
        }
        // The cursor is the oldest message seen so far. Its timestamp is percent-encoded because
        // it contains ':' and '.'.
        const QString cursor =
            QStringLiteral("?limit=3&before=%1&before_id=%2")
                .arg(
                    QString::fromLatin1(QUrl::toPercentEncoding(oldest.value(QStringLiteral("created_at")).toString())),
                    oldest.value(QStringLiteral("id")).toString());
        page = m_api->get(messages(channel) + cursor, m_bob.accessToken).array();
    }
    // Messages sent within one millisecond are ordered by id, so compare as sets; the order
    // itself was checked above.
    QCOMPARE(seen.size(), sent.size());
    seen.sort();
    sent.sort();
    QCOMPARE(seen, sent);
    const QJsonObject record = first.first().toObject();
    // Every field must be present, even when null, such as `parent_message_id` on a top-level
    // message.
    for (const char *field : {"id", "channel_id", "parent_message_id", "author_id", "author_name", "author_image",
                              "body", "created_at", "edited_at", "is_pinned", "pinned_at", "reply_count",
                              "thread_last_reply_at", "reactions", "attachments", "client_msg_id"})
        QVERIFY2(record.contains(QLatin1String(field)), field);
    QVERIFY(record.value(QStringLiteral("created_at")).toString().endsWith(QLatin1Char('Z')));
    // yyyy-MM-ddTHH:mm:ss.zzzZ is 4+1+2+1+2+1+2+1+2+1+2+1+3+1 = 24 characters, so times carry
    // milliseconds in UTC.
    QCOMPARE(record.value(QStringLiteral("created_at")).toString().size(), 24);
}

void ServerMessagesTest::sendingTwiceWithOneClientIdKeepsOneMessage()
{
    const QJsonObject body{{QStringLiteral("body"), QStringLiteral("only once")},
                           {QStringLiteral("parent_message_id"), QJsonValue::Null},
                           {QStringLiteral("client_msg_id"), QStringLiteral("c-123")}};
    const ApiReply first = m_api->post(messages(m_general), body, m_alice.accessToken);
    QCOMPARE(first.status, 201);
    QCOMPARE(first.object().value(QStringLiteral("client_msg_id")).toString(), QStringLiteral("c-123"));
    // Another message in between, so the retry cannot be matched simply as the channel's latest
    // message.
    send(m_bob, m_general, QStringLiteral("something in between"));

    // The same author resending the same client id gets the first message back with 200, not a new
    // 201.
    const ApiReply again = m_api->post(messages(m_general), body, m_alice.accessToken);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.object().value(QStringLiteral("id")), first.object().value(QStringLiteral("id")));
    int copies = 0;
    // Adding the bool counts matches, each match adding 1.
    for (const QJsonValue &item :
         m_api->get(messages(m_general) + QStringLiteral("?limit=200"), m_alice.accessToken).array())
        copies += item.toObject().value(QStringLiteral("body")).toString() == QLatin1String("only once");
    QCOMPARE(copies, 1);

    // The key is per author: another person's message with the same client id is its own.
    const ApiReply other = m_api->post(messages(m_general), body, m_bob.accessToken);
    QCOMPARE(other.status, 201);
    QVERIFY(other.object().value(QStringLiteral("id")) != first.object().value(QStringLiteral("id")));
}

void ServerMessagesTest::sendRejectsBadInput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // The closing brace is missing. A parse error gives 400, while the other rows parse but fail
    // validation with 422.
    QTest::newRow("malformed JSON") << QByteArray("{\"body\": \"x\"") << 400;
    QTest::newRow("no body") << QByteArray("{}") << 422;
    QTest::newRow("blank body") << QByteArray("{\"body\": \"   \"}") << 422;
    QTest::newRow("body not text") << QByteArray("{\"body\": 7}") << 422;
    QTest::newRow("unknown parent") << QByteArray("{\"body\": \"x\", \"parent_message_id\": \"nope\"}") << 422;
    // The body is 40,001 characters long.
    QTest::newRow("too long") << QByteArray("{\"body\": \"" + QByteArray(40001, 'x') + "\"}") << 422;
}

void ServerMessagesTest::sendRejectsBadInput()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Sent as raw bytes, so the malformed JSON reaches the server unchanged.
    const ApiReply reply = m_api->request("POST", messages(m_general), body, m_alice.accessToken);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.detail().isEmpty());
}

void ServerMessagesTest::membershipDecidesWhoReadsAndWrites_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("status");
    QTest::newRow("member reads general") << "bob" << QByteArray("GET") << "general" << 200;
    QTest::newRow("outsider reads general") << "carol" << QByteArray("GET") << "general" << 403;
    QTest::newRow("outsider writes general") << "carol" << QByteArray("POST") << "general" << 403;
    QTest::newRow("non-member reads private") << "bob" << QByteArray("GET") << "secret" << 403;
    QTest::newRow("non-member writes private") << "bob" << QByteArray("POST") << "secret" << 403;
    QTest::newRow("member writes private") << "alice" << QByteArray("POST") << "secret" << 201;
    QTest::newRow("unknown channel") << "alice" << QByteArray("GET") << "unknown" << 404;
}

void ServerMessagesTest::membershipDecidesWhoReadsAndWrites()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, channel);
    QFETCH(int, status);
    // Any name other than "alice" or "bob" maps to Carol.
    const TestUser &user = who == QLatin1String("alice") ? m_alice : who == QLatin1String("bob") ? m_bob : m_carol;
    const QString id = channel == QLatin1String("general")  ? m_general
                       : channel == QLatin1String("secret") ? m_secret
                                                            : QStringLiteral("00000000-0000-4000-8000-000000000000");
    const ApiReply reply = m_api->request(
        method, messages(id), method == "POST" ? QByteArray("{\"body\":\"hi\"}") : QByteArray(), user.accessToken);
    QCOMPARE(reply.status, status);
}

void ServerMessagesTest::onlyAuthorsEditAndDelete()
{
    const QString id = send(m_alice, m_general, QStringLiteral("draft text")).value(QStringLiteral("id")).toString();
    // Bob is a member but not the author, so both editing and deleting are refused.
    QCOMPARE(m_api
                 ->patch(messages(m_general) + QLatin1Char('/') + id,
                         {{QStringLiteral("body"), QStringLiteral("hijack")}}, m_bob.accessToken)
                 .status,
             403);
    QCOMPARE(m_api->del(messages(m_general) + QLatin1Char('/') + id, m_bob.accessToken).status, 403);
    // A blank edit is refused just like a blank new message.
    QCOMPARE(m_api
                 ->patch(messages(m_general) + QLatin1Char('/') + id, {{QStringLiteral("body"), QStringLiteral("  ")}},
                         m_alice.accessToken)
                 .status,
             422);
    const ApiReply edited = m_api->patch(messages(m_general) + QLatin1Char('/') + id,
                                         {{QStringLiteral("body"), QStringLiteral("final text")}}, m_alice.accessToken);
    QCOMPARE(edited.status, 200);
    QCOMPARE(edited.object().value(QStringLiteral("body")).toString(), QStringLiteral("final text"));
    QVERIFY(edited.object().value(QStringLiteral("edited_at")).isString());
    QCOMPARE(m_api->del(messages(m_general) + QLatin1Char('/') + id, m_alice.accessToken).status, 204);
    // Deleting again finds nothing, so the first delete really removed the message.
    QCOMPARE(m_api->del(messages(m_general) + QLatin1Char('/') + id, m_alice.accessToken).status, 404);
}

void ServerMessagesTest::threadsCountRepliesAndNotifyParticipants()
{
    const QJsonObject parent = send(m_alice, m_general, QStringLiteral("thread starter"));
    const QString parentId = parent.value(QStringLiteral("id")).toString();
    const QJsonObject first = send(m_bob, m_general, QStringLiteral("first reply"), parentId);
    const QJsonObject second = send(m_alice, m_general, QStringLiteral("second reply"), parentId);
    QCOMPARE(first.value(QStringLiteral("parent_message_id")).toString(), parentId);

    // The thread lists replies oldest first.
    const QJsonArray thread =
        m_api->get(messages(m_general) + QStringLiteral("/%1/thread").arg(parentId), m_bob.accessToken).array();
    QCOMPARE(thread.size(), 2);
    QCOMPARE(thread[0].toObject().value(QStringLiteral("id")), first.value(QStringLiteral("id")));
    QCOMPARE(thread[1].toObject().value(QStringLiteral("id")), second.value(QStringLiteral("id")));

    // Replies stay out of the channel's list; the parent counts them.
    bool parentSeen = false;
    for (const QJsonValue &item :
         m_api->get(messages(m_general) + QStringLiteral("?limit=200"), m_bob.accessToken).array()) {
        const QJsonObject message = item.toObject();
        // Every row in the channel list is top-level.
        QVERIFY(message.value(QStringLiteral("parent_message_id")).isNull());
        if (message.value(QStringLiteral("id")).toString() == parentId) {
            parentSeen = true;
            QCOMPARE(message.value(QStringLiteral("reply_count")).toInt(), 2);
            // The parent records the time of its latest reply, which is the second one.
            QCOMPARE(message.value(QStringLiteral("thread_last_reply_at")), second.value(QStringLiteral("created_at")));
        }
    }
    QVERIFY(parentSeen);
    // Replying to a reply is refused, so threads have one level only.
    QCOMPARE(m_api
                 ->post(messages(m_general),
                        {{QStringLiteral("body"), QStringLiteral("nested")},
                         {QStringLiteral("parent_message_id"), first.value(QStringLiteral("id"))}},
                        m_bob.accessToken)
                 .status,
             422);

    // Alice started the thread, so Bob's reply notified her; Bob took part, so Alice's reply notified him.
    const auto notificationFor = [this](const TestUser &user, const QString &text) {
        for (const QJsonValue &item :
             m_api->get(QStringLiteral("/api/v1/users/me/notifications?unread_only=true"), user.accessToken).array()) {
            const QJsonObject notification = item.toObject();
            if (notification.value(QStringLiteral("body")).toString() == text)
                return notification;
        }
        return QJsonObject();
    };
    const QJsonObject forAlice = notificationFor(m_alice, QStringLiteral("first reply"));
    QVERIFY(!forAlice.isEmpty());
    QCOMPARE(forAlice.value(QStringLiteral("payload")).toObject().value(QStringLiteral("channel_id")).toString(),
             m_general);
    // The notification points at the thread's parent, not at the reply itself.
    QCOMPARE(forAlice.value(QStringLiteral("payload")).toObject().value(QStringLiteral("message_id")).toString(),
             parentId);
    QVERIFY(forAlice.value(QStringLiteral("read_at")).isNull());
    QVERIFY(!notificationFor(m_bob, QStringLiteral("second reply")).isEmpty());
    // Alice wrote the second reply, so she gets no notification for it.
    QVERIFY(notificationFor(m_alice, QStringLiteral("second reply")).isEmpty());

    const QString notificationId = forAlice.value(QStringLiteral("id")).toString();
    // Another user's notification answers 404, so its existence is not revealed to Bob.
    QCOMPARE(m_api
                 ->request("PATCH", QStringLiteral("/api/v1/users/me/notifications/%1/read").arg(notificationId), {},
                           m_bob.accessToken)
                 .status,
             404);
    QCOMPARE(m_api
                 ->request("PATCH", QStringLiteral("/api/v1/users/me/notifications/%1/read").arg(notificationId), {},
                           m_alice.accessToken)
                 .status,
             204);
    // Once read, it no longer appears among the unread ones.
    QVERIFY(notificationFor(m_alice, QStringLiteral("first reply")).isEmpty());

    QVERIFY(!notificationFor(m_bob, QStringLiteral("second reply")).isEmpty());
    QCOMPARE(m_api->post(QStringLiteral("/api/v1/users/me/notifications/read-all"), {}, m_bob.accessToken).status, 204);
    QVERIFY(m_api->get(QStringLiteral("/api/v1/users/me/notifications?unread_only=true"), m_bob.accessToken)
                .array()
                .isEmpty());
    // Notifications that are read stay in the full list.
    QVERIFY(!m_api->get(QStringLiteral("/api/v1/users/me/notifications"), m_bob.accessToken).array().isEmpty());
}

void ServerMessagesTest::reactionsCarryTheWholeMessage()
{
    const QString id = send(m_alice, m_general, QStringLiteral("react to me")).value(QStringLiteral("id")).toString();
    const QString path = messages(m_general) + QStringLiteral("/%1/reactions").arg(id);
    const QString thumbs = QStringLiteral("👍");
    QCOMPARE(m_api->post(path, {{QStringLiteral("emoji"), thumbs}}, m_bob.accessToken).status, 200);
    // Adding the same reaction twice still answers 200 and does not count Bob twice, as the count
    // of 2 below shows.
    QCOMPARE(m_api->post(path, {{QStringLiteral("emoji"), thumbs}}, m_bob.accessToken).status, 200);
    const ApiReply both = m_api->post(path, {{QStringLiteral("emoji"), thumbs}}, m_alice.accessToken);
    QJsonObject reaction = both.object().value(QStringLiteral("reactions")).toArray().first().toObject();
    QCOMPARE(reaction.value(QStringLiteral("emoji")).toString(), thumbs);
    QCOMPARE(reaction.value(QStringLiteral("count")).toInt(), 2);
    QCOMPARE(reaction.value(QStringLiteral("reacted_by_me")).toBool(), true);
    // User ids are listed in the order the reactions were made.
    QCOMPARE(reaction.value(QStringLiteral("user_ids")).toArray(), (QJsonArray{m_bob.id, m_alice.id}));

    // The emoji goes in the path, so it must be percent-encoded.
    const QString encoded = path + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(thumbs));
    QCOMPARE(m_api->del(encoded, m_bob.accessToken).status, 200);
    // Removing a reaction that is already gone still answers 200 and leaves Alice's reaction
    // counted.
    const ApiReply afterBob = m_api->del(encoded, m_bob.accessToken);
    reaction = afterBob.object().value(QStringLiteral("reactions")).toArray().first().toObject();
    QCOMPARE(reaction.value(QStringLiteral("count")).toInt(), 1);
    QCOMPARE(reaction.value(QStringLiteral("reacted_by_me")).toBool(), false);
    // Removing the last reaction drops the emoji's entry entirely.
    QCOMPARE(m_api->del(encoded, m_alice.accessToken).object().value(QStringLiteral("reactions")).toArray().size(), 0);
    QCOMPARE(m_api->post(path, {{QStringLiteral("emoji"), QString()}}, m_bob.accessToken).status, 422);
    // Carol is outside the organisation.
    QCOMPARE(m_api->post(path, {{QStringLiteral("emoji"), thumbs}}, m_carol.accessToken).status, 403);
}

void ServerMessagesTest::pinsCarryTheirTime()
{
    const QString id = send(m_bob, m_general, QStringLiteral("pin me")).value(QStringLiteral("id")).toString();
    // Alice pins Bob's message, so pinning is not limited to the author.
    const ApiReply pinned =
        m_api->post(messages(m_general) + QStringLiteral("/%1/pin").arg(id), {}, m_alice.accessToken);
    QCOMPARE(pinned.status, 200);
    QCOMPARE(pinned.object().value(QStringLiteral("is_pinned")).toBool(), true);
    QVERIFY(pinned.object().value(QStringLiteral("pinned_at")).isString());

    const QJsonArray inChannel = m_api->get(messages(m_general) + QStringLiteral("/pinned"), m_bob.accessToken).array();
    QCOMPARE(inChannel.first().toObject().value(QStringLiteral("id")).toString(), id);
    // The organisation-wide list wraps each message with its channel's name and type.
    const QJsonArray everywhere =
        m_api->get(QStringLiteral("/api/v1/organizations/%1/channels/pinned").arg(m_org), m_bob.accessToken).array();
    const QJsonObject row = everywhere.first().toObject();
    QCOMPARE(row.value(QStringLiteral("message")).toObject().value(QStringLiteral("id")).toString(), id);
    QCOMPARE(row.value(QStringLiteral("channel_name")).toString(), QStringLiteral("general"));
    QCOMPARE(row.value(QStringLiteral("channel_type")).toString(), QStringLiteral("public"));

    // Bob unpins a pin made by Alice.
    const ApiReply unpinned =
        m_api->post(messages(m_general) + QStringLiteral("/%1/unpin").arg(id), {}, m_bob.accessToken);
    QCOMPARE(unpinned.object().value(QStringLiteral("is_pinned")).toBool(), false);
    QVERIFY(unpinned.object().value(QStringLiteral("pinned_at")).isNull());
    QVERIFY(m_api->get(messages(m_general) + QStringLiteral("/pinned"), m_bob.accessToken).array().isEmpty());
}

void ServerMessagesTest::attachmentsUploadDownloadAndDelete()
{
    const QString id = send(m_alice, m_general, QStringLiteral("see file")).value(QStringLiteral("id")).toString();
    const QString path = messages(m_general) + QStringLiteral("/%1/attachments").arg(id);
    const QByteArray content = "name,score\nada,3\n";
    QCOMPARE(m_api->upload(path, QStringLiteral("notes.csv"), "text/csv", content, m_bob.accessToken).status, 403);
    // The directory parts of the name are dropped, leaving "notes.csv".
    const ApiReply uploaded =
        m_api->upload(path, QStringLiteral("../../etc/notes.csv"), "text/csv", content, m_alice.accessToken);
    QCOMPARE(uploaded.status, 201);
    const QJsonObject attachment = uploaded.object();
    QCOMPARE(attachment.value(QStringLiteral("filename")).toString(), QStringLiteral("notes.csv"));
    QCOMPARE(attachment.value(QStringLiteral("mime_type")).toString(), QStringLiteral("text/csv"));
    const QString url = attachment.value(QStringLiteral("url")).toString();
    // The download URL is the attachments path followed by the attachment's id.
    QCOMPARE(url, path + QLatin1Char('/') + attachment.value(QStringLiteral("id")).toString());

    const ApiReply download = m_api->get(url, m_bob.accessToken);
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, content);
    QCOMPARE(download.header("Content-Type"), QByteArray("text/csv"));
    QVERIFY(download.header("Content-Disposition").contains("filename=\"notes.csv\""));

    // The list is newest first, so its first entry is the message just sent.
    const QJsonObject message =
        m_api->get(messages(m_general) + QStringLiteral("?limit=200"), m_bob.accessToken).array().first().toObject();
    QCOMPARE(message.value(QStringLiteral("attachments"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("url"))
                 .toString(),
             url);

    QCOMPARE(m_api->del(url, m_bob.accessToken).status, 403);
    QCOMPARE(m_api->del(url, m_alice.accessToken).status, 204);
    QCOMPARE(m_api->get(url, m_alice.accessToken).status, 404);
}

void ServerMessagesTest::attachmentDownloadNeedsAccess_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("asQuery");
    QTest::addColumn<int>("status");
    QTest::newRow("header") << "bob" << false << 200;
    QTest::newRow("token parameter") << "bob" << true << 200;
    // An empty string as the header token.
    QTest::newRow("no token") << "" << false << 401;
    // The literal text "made-up" is used as the token.
    QTest::newRow("made-up token parameter") << "made-up" << true << 401;
    QTest::newRow("outsider") << "carol" << true << 403;
}

void ServerMessagesTest::attachmentDownloadNeedsAccess()
{
    QFETCH(QString, who);
    QFETCH(bool, asQuery);
    QFETCH(int, status);
    // Each row uploads its own attachment.
    const QString id = send(m_alice, m_general, QStringLiteral("file inside")).value(QStringLiteral("id")).toString();
    const ApiReply uploaded = m_api->upload(messages(m_general) + QStringLiteral("/%1/attachments").arg(id),
                                            QStringLiteral("a.txt"), "text/plain", "hello", m_alice.accessToken);
    const QString url = uploaded.object().value(QStringLiteral("url")).toString();
    // Bob and Carol use their real tokens. Any other value is used as the token text itself.
    const QString token = who == QLatin1String("bob")     ? m_bob.accessToken
                          : who == QLatin1String("carol") ? m_carol.accessToken
                                                          : who;
    // `get` without a token sends no header. The query form carries the token in the URL instead.
    const ApiReply reply = asQuery ? m_api->get(url + QStringLiteral("?token=") + token) : m_api->get(url, token);
    QCOMPARE(reply.status, status);
    if (status == 200)
        QCOMPARE(reply.body, QByteArray("hello"));
}

void ServerMessagesTest::unreadCountsAndMentionsFollowTheReadMarker()
{
    const QString channel = m_api->createChannel(m_alice, m_org, QStringLiteral("unread"), QStringLiteral("public"));
    QCOMPARE(channelOf(m_alice, channel).value(QStringLiteral("unread_count")).toInt(), 0);

    send(m_bob, channel, QStringLiteral("plain"));
    // @{id} is the mention form. The reply below it goes into this message's thread.
    const QJsonObject mention = send(m_bob, channel, QStringLiteral("hey @{%1} look").arg(m_alice.id));
    send(m_bob, channel, QStringLiteral("a reply does not count"), mention.value(QStringLiteral("id")));
    QJsonObject forAlice = channelOf(m_alice, channel);
    // Only the two top-level messages count as unread; the thread reply does not.
    QCOMPARE(forAlice.value(QStringLiteral("unread_count")).toInt(), 2);
    QCOMPARE(forAlice.value(QStringLiteral("has_unread_mention")).toBool(), true);
    // A user's own messages never count as unread for them.
    QCOMPARE(channelOf(m_bob, channel).value(QStringLiteral("unread_count")).toInt(), 0);

    // The read endpoint sits beside the messages path. Marking the newest top-level message as
    // read clears both the count and the mention.
    QCOMPARE(m_api
                 ->post(messages(channel).replace(QLatin1String("/messages"), QLatin1String("/read")),
                        {{QStringLiteral("message_id"), mention.value(QStringLiteral("id"))}}, m_alice.accessToken)
                 .status,
             204);
    forAlice = channelOf(m_alice, channel);
    QCOMPARE(forAlice.value(QStringLiteral("unread_count")).toInt(), 0);
    QCOMPARE(forAlice.value(QStringLiteral("has_unread_mention")).toBool(), false);
    // Reading the channel also reads its notifications.
    for (const QJsonValue &item :
         m_api->get(QStringLiteral("/api/v1/users/me/notifications?unread_only=true"), m_alice.accessToken).array())
        QVERIFY(item.toObject()
                    .value(QStringLiteral("payload"))
                    .toObject()
                    .value(QStringLiteral("channel_id"))
                    .toString() != channel);
}

void ServerMessagesTest::searchFindsOnlyWhatTheUserMaySee_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("prefix") << "bob"
                            << "zebr" << QStringList{QStringLiteral("public zebra crossing")};
    QTest::newRow("two words") << "alice"
                               << "zebra crossing"
                               << QStringList{QStringLiteral("secret zebra crossing"),
                                              QStringLiteral("public zebra crossing")};
    QTest::newRow("private hidden from non-member") << "bob"
                                                    << "secret zebra" << QStringList();
    QTest::newRow("outsider sees nothing") << "carol"
                                           << "zebra" << QStringList();
    // Quotes, OR and parentheses are searched as plain text. They match nothing here and cause no
    // error.
    QTest::newRow("query syntax is plain text") << "bob"
                                                << "zebra\" OR (" << QStringList();
}

void ServerMessagesTest::searchFindsOnlyWhatTheUserMaySee()
{
    QFETCH(QString, who);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // Static, so the two messages are sent once across all data rows of this test.
    static bool seeded = false;
    if (!seeded) {
        send(m_alice, m_general, QStringLiteral("public zebra crossing"));
        send(m_alice, m_secret, QStringLiteral("secret zebra crossing"));
        seeded = true;
    }
    const TestUser &user = who == QLatin1String("alice") ? m_alice : who == QLatin1String("bob") ? m_bob : m_carol;
    const ApiReply reply = m_api->get(QStringLiteral("/api/v1/organizations/%1/channels/messages/search?q=%2")
                                          .arg(m_org, QString::fromLatin1(QUrl::toPercentEncoding(query))),
                                      user.accessToken);
    // Carol is not in the organisation, so search is refused outright rather than returning an
    // empty list.
    if (who == QLatin1String("carol")) {
        QCOMPARE(reply.status, 403);
        return;
    }
    QCOMPARE(reply.status, 200);
    QStringList found;
    for (const QJsonValue &row : reply.array()) {
        found.append(
            row.toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("body")).toString());
        // Each result carries the type of its channel beside the message.
        QVERIFY(row.toObject().contains(QStringLiteral("channel_type")));
    }
    // Results are compared as sets, since their order is not what this test checks.
    found.sort();
    expected.sort();
    QCOMPARE(found, expected);
}

QTEST_MAIN(ServerMessagesTest)
#include "tst_server_messages.moc"
