// The notification bell's list: row-level changes over the cached list, the unread count and its
// badge, where a notification leads, and marking read against vantu-server.
#include "ApiClient.h"
#include "ApiTestEnvironment.h"
#include "ServerFixture.h"

#include "api/ChatEndpoints.h"
#include "api/NetworkStatus.h"
#include "api/NotificationListModel.h"
#include "api/QueryCache.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace vantu;
using api::NotificationListModel;

namespace {

// Builds one notification record in the shape the list endpoint returns: a read one gets a read_at
// timestamp and an unread one a null read_at, and the payload defaults to null so destinationOf
// finds no route for it.
QJsonObject notification(const QString &id, bool read, const QJsonValue &payload = QJsonValue::Null)
{
    return {{"id", id},
            {"title", "Title " + id},
            {"body", QJsonValue::Null},
            {"created_at", "2026-12-16T10:00:00.000Z"},
            {"read_at", read ? QJsonValue("2026-12-16T11:00:00.000Z") : QJsonValue::Null},
            {"payload", payload}};
}

// "a b* c" → a and c unread, b read.
QJsonArray notifications(const QString &layout)
{
    QJsonArray list;
    // Each space-separated token is an id, and a trailing '*' is chopped off and marks the record
    // read: "b c d*" gives ids b, c and d, with only d read.
    for (const QString &token : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.append(notification(token.chopped(token.endsWith(QLatin1Char('*')) ? 1 : 0), token.endsWith('*')));
    return list;
}

// A request layer and query cache for one user of `origin`; offline unless a server is given.
struct UserCache
{
    // Tokens are stored only when the user has an access token, so the default TestUser leaves
    // requests unauthenticated. The chat endpoints are registered with an empty current-user
    // callback, where the query cache tests pass one that returns the user's id.
    explicit UserCache(const QString &origin, const testing::TestUser &user = {})
        : env(origin)
    {
        if (!user.accessToken.isEmpty())
            env.tokens.storeTokens(user.accessToken, user.refreshToken);
        api::addChatEndpoints(cache, {});
    }
    ApiTestEnvironment env;
    api::NetworkStatus network{false};
    // Members are built in declaration order, so the cache comes last: it takes env.requests and a
    // pointer to network, and it gets no action bus.
    api::QueryCache cache{env.requests, nullptr, &network};
};

} // namespace

class NotificationListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void pollChangesRowsNotTheList();
    void anotherUsersCacheStartsEmpty();
    void bodyNamesMentions();
    void unreadBadge_data();
    void unreadBadge();
    void destination_data();
    void destination();
    void markingReadAgainstTheServer();
};

void NotificationListModelTest::pollChangesRowsNotTheList()
{
    UserCache offline(QStringLiteral("http://127.0.0.1:1"));
    api::QueryCache &cache = offline.cache;
    NotificationListModel model;
    // The tester checks every signal the model emits against Qt's item-model rules and fails the
    // test on any breach, so the row-level diffs below must also be well formed.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCache(&cache);
    // The list is upserted after setCache, so the model picks it up from the cache's change. "b c
    // d*" gives three rows, of which b and c are unread.
    cache.upsertQueryResult(QStringLiteral("listNotifications"), {}, notifications("b c d*"));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.unreadCount(), 2);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The next answer: a new one on top, b read elsewhere, d gone.
    cache.upsertQueryResult(QStringLiteral("listNotifications"), {}, notifications("a b* c"));
    // From "b c d*" to "a b* c": a is inserted on top, d is removed, and b keeps its id and shifts
    // to row 1 with only its read state changed. That gives one dataChanged at row 1 and no reset,
    // and the unread count stays 2, for a and c.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.unreadCount(), 2);
    QCOMPARE(model.data(model.index(1), NotificationListModel::UnreadRole).toBool(), false);
    QCOMPARE(model.data(model.index(0), NotificationListModel::UnreadRole).toBool(), true);
    // QML reads this role under the name "unread".
    QCOMPARE(model.roleNames().value(NotificationListModel::UnreadRole), QByteArray("unread"));

    // The same answer again changes nothing.
    changed.clear();
    // An identical answer must produce no dataChanged, so the model has to compare each row's
    // content instead of signalling every row it receives.
    cache.upsertQueryResult(QStringLiteral("listNotifications"), {}, notifications("a b* c"));
    QCOMPARE(changed.count(), 0);
}

// The bell outlives a sign-out and the next sign-in: the next user's cache has no list yet, and
// the previous user's notifications must not stay on screen meanwhile.
// The body is shown as plain text with its mentions named like the message row's chips, from the
// organisation's members, and renamed when the member list arrives.
void NotificationListModelTest::bodyNamesMentions()
{
    // The member id used in the "@{id}" mention syntax. It only has to match the user_id of the
    // member record upserted further down.
    const QString ann = QStringLiteral("0b6f9a3e-5d2c-4f1a-9e8b-7c6d5e4f3a2b");
    UserCache offline(QStringLiteral("http://127.0.0.1:1"));
    NotificationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCache(&offline.cache);
    // The org id chooses which listOrgMembers entry names the mentions, so it must match the
    // {"orgId","o1"} args upserted below.
    model.setOrgId(QStringLiteral("o1"));
    QJsonObject mentioned = notification(QStringLiteral("a"), false);
    mentioned.insert("body", "@{" + ann + "} asked <b>you</b>");
    offline.cache.upsertQueryResult(QStringLiteral("listNotifications"), {},
                                    QJsonArray{mentioned, notification(QStringLiteral("b"), false)});
    const auto bodyText = [&model](int row) {
        return model.data(model.index(row), NotificationListModel::BodyTextRole).toString();
    };
    // Until the org's member list is in the cache, the mention reads "@someone". The markup stays
    // as literal text and is not stripped.
    QCOMPARE(bodyText(0), QStringLiteral("@someone asked <b>you</b>"));
    // A null body gives an empty string, not the text "null".
    QCOMPARE(bodyText(1), QString());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Upserting the member list for the model's org re-renders the affected rows: at least one
    // dataChanged fires, and the real name replaces "@someone".
    offline.cache.upsertQueryResult(QStringLiteral("listOrgMembers"), {{"orgId", "o1"}},
                                    QJsonArray{QJsonObject{{"user_id", ann}, {"full_name", "Ann Lee"}}});
    QVERIFY(!changed.isEmpty());
    QCOMPARE(bodyText(0), QStringLiteral("@Ann Lee asked <b>you</b>"));
    QCOMPARE(model.roleNames().value(NotificationListModel::BodyTextRole), QByteArray("body_text"));
}

void NotificationListModelTest::anotherUsersCacheStartsEmpty()
{
    UserCache first(QStringLiteral("http://127.0.0.1:1"));
    // Both caches have the same origin but are separate objects with separate entries, as two
    // users' caches on one device would be.
    UserCache second(QStringLiteral("http://127.0.0.1:1"));
    NotificationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCache(&first.cache);
    first.cache.upsertQueryResult(QStringLiteral("listNotifications"), {}, notifications("a b"));
    QCOMPARE(model.unreadCount(), 2);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Switching to a cache with no listNotifications entry empties the rows and the unread count
    // without a modelReset signal.
    model.setCache(&second.cache);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.unreadCount(), 0);
    QCOMPARE(reset.count(), 0);
    // The model now follows only the second cache, so an upsert there shows up while the first
    // cache's rows stay gone.
    second.cache.upsertQueryResult(QStringLiteral("listNotifications"), {}, notifications("c"));
    QCOMPARE(model.rowCount(), 1);
    // Detaching with nullptr also empties the list.
    model.setCache(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void NotificationListModelTest::unreadBadge_data()
{
    QTest::addColumn<int>("unread");
    QTest::addColumn<QString>("badge");
    // The badge is empty when nothing is unread, shows the count up to 99, and reads "99+" from
    // 100 upwards.
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("seven") << 7 << QStringLiteral("7");
    QTest::newRow("ninety-nine") << 99 << QStringLiteral("99");
    QTest::newRow("hundred") << 100 << QStringLiteral("99+");
}

void NotificationListModelTest::unreadBadge()
{
    QFETCH(int, unread);
    QFETCH(QString, badge);
    NotificationListModel model;
    QJsonArray list;
    for (int i = 0; i < unread; ++i)
        list.append(notification(QString::number(i), false));
    // Every row set also holds one read notification, so the count must skip read rows instead of
    // counting all rows.
    list.append(notification(QStringLiteral("read"), true));
    // setItems feeds the list directly, without any cache.
    model.setItems(list);
    QCOMPARE(model.unreadCount(), unread);
    QCOMPARE(model.unreadBadge(), badge);
}

void NotificationListModelTest::destination_data()
{
    QTest::addColumn<QJsonValue>("payload");
    QTest::addColumn<QString>("destination");
    // A string channel_id gives /chat/<id> and a message_id adds ?m=<id>. No payload, no
    // channel_id, or a channel_id that is not a string all give an empty route. Reserved
    // characters are percent-encoded in both parts, so a/b?c becomes a%2Fb%3Fc and x&y becomes
    // x%26y.
    QTest::newRow("channel") << QJsonValue(QJsonObject{{"channel_id", "c1"}}) << QStringLiteral("/chat/c1");
    QTest::newRow("message") << QJsonValue(QJsonObject{{"channel_id", "c1"}, {"message_id", "m1"}})
                             << QStringLiteral("/chat/c1?m=m1");
    QTest::newRow("no payload") << QJsonValue(QJsonValue::Null) << QString();
    QTest::newRow("message only") << QJsonValue(QJsonObject{{"message_id", "m1"}}) << QString();
    QTest::newRow("not a text") << QJsonValue(QJsonObject{{"channel_id", 42}}) << QString();
    QTest::newRow("path characters") << QJsonValue(QJsonObject{{"channel_id", "a/b?c"}, {"message_id", "x&y"}})
                                     << QStringLiteral("/chat/a%2Fb%3Fc?m=x%26y");
}

void NotificationListModelTest::destination()
{
    QFETCH(QJsonValue, payload);
    QFETCH(QString, destination);
    // destinationOf is static and works on a raw record, with no model or cache.
    QCOMPARE(NotificationListModel::destinationOf(notification(QStringLiteral("n"), true, payload)), destination);
}

void NotificationListModelTest::markingReadAgainstTheServer()
{
    testing::ServerFixture server;
    QVERIFY(server.start());
    testing::ApiClient api(server);
    // The author creates the org, the reader joins it, and the channel is created with the reader
    // as a member, so mentioning the reader there gives the reader a notification.
    const testing::TestUser author = api.signIn(QStringLiteral("author@example.com"));
    const QString orgId = api.createOrganization(author, QStringLiteral("Bell Org"));
    const testing::TestUser reader = api.signIn(QStringLiteral("reader@example.com"));
    QVERIFY(api.join(author, orgId, reader));
    const QString channelId =
        api.createChannel(author, orgId, QStringLiteral("bell"), QStringLiteral("public"), QJsonArray{reader.id});
    QVERIFY(!channelId.isEmpty());
    const QString messages = QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(orgId, channelId);
    // Posts a message that mentions the reader by id with the "@{id}" syntax and returns the new
    // message's id, which is empty when the reply carries none.
    const auto mention = [&] {
        const testing::ApiReply posted =
            api.post(messages, {{"body", QStringLiteral("@{%1} look").arg(reader.id)}}, author.accessToken);
        return posted.object().value(QStringLiteral("id")).toString();
    };
    const QString firstMessage = mention();
    QVERIFY(!firstMessage.isEmpty());

    NotificationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // This cache is signed in as the reader against the live server. Setting it on the model is
    // all it takes for the reader's notification to arrive, which can take up to ten seconds.
    UserCache device(server.origin(), reader);
    model.setCache(&device.cache);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 10000);
    QCOMPARE(model.unreadCount(), 1);

    // Opening it leads to the message and marks it read: one row changes, nothing is replaced.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // open returns the row's route at once, built from the channel and message ids in its payload.
    // The read state changes later, when the server's answer reaches the cache.
    QCOMPARE(model.open(0), QStringLiteral("/chat/%1?m=%2").arg(channelId, firstMessage));
    QTRY_COMPARE_WITH_TIMEOUT(model.unreadCount(), 0, 10000);
    // Exactly one dataChanged, for the row that became read.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(reset.count(), 0);

    // Two more arrive; marking all read brings them in and reads them.
    mention();
    mention();
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Marking all read also brings in the notifications the model had not fetched: three rows,
    // none unread.
    model.markAllRead();
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, 10000);
    QCOMPARE(model.unreadCount(), 0);
    // Both new rows arrive in a single rowsInserted signal, and the list is never reset.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(reset.count(), 0);
}

QTEST_MAIN(NotificationListModelTest)
#include "tst_notification_list_model.moc"
