// handleChatEvent against a real query cache (seeded results) and a real cache database.

#include "ManualClock.h"
#include "RealtimeTestSupport.h"
#include "data/CacheDatabase.h"
#include "data/OutboxRunner.h"
#include "data/OutboxSlice.h"
#include "realtime/ChatEventHandler.h"
#include "realtime/ExpiryTimers.h"
#include "realtime/MessageNotifier.h"
#include "realtime/OutboxAcknowledger.h"
#include "realtime/OutboxRunnerAcknowledger.h"
#include "realtime/PresenceSlice.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::realtime;

namespace {

// All query args use ORG. ME is the context's own user: messages it authors raise no unread count
// and retire outbox entries.
const QString ORG = QStringLiteral("org1");
const QString ME = QStringLiteral("me");

// Builds a message record; an empty parentId becomes a JSON null parent, meaning top-level. Every
// message shares one created_at, so list positions come from how events are applied, not from
// timestamps.
QJsonObject message(const QString &id, const QString &channelId, const QString &authorId,
                    const QString &parentId = QString(), const QString &body = QStringLiteral("hello"))
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("channel_id"), channelId},
        {QStringLiteral("parent_message_id"), parentId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parentId)},
        {QStringLiteral("author_id"), authorId},
        {QStringLiteral("author_name"), authorId},
        {QStringLiteral("body"), body},
        {QStringLiteral("created_at"), QStringLiteral("2026-01-01T10:00:00.000Z")},
        {QStringLiteral("reply_count"), 0}};
}

// channel_id goes on the envelope, beside data, only when given; the typing, deletion and code
// session events here carry it there.
QJsonObject chatEvent(const QString &type, const QJsonObject &data, const QString &channelId = QString())
{
    QJsonObject envelope{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
    if (!channelId.isEmpty())
        envelope.insert(QStringLiteral("channel_id"), channelId);
    return envelope;
}

// listMessages args for one channel of ORG, used both to seed and to read the cached list.
QJsonObject listArgs(const QString &channelId)
{
    return {{QStringLiteral("orgId"), ORG}, {QStringLiteral("channelId"), channelId}};
}

// A thread query is keyed by its parent's id under messageId.
QJsonObject threadArgs(const QString &channelId, const QString &parentId)
{
    return {{QStringLiteral("orgId"), ORG},
            {QStringLiteral("channelId"), channelId},
            {QStringLiteral("messageId"), parentId}};
}

QStringList idsOf(const QJsonArray &items)
{
    QStringList ids;
    for (const QJsonValue &item : items)
        ids.append(item.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

// The outbox rule as the outbox applies it: only an entry that is not being sent is retired.
class OutboxDouble final : public OutboxAcknowledger
{
public:
    // Records every acknowledgement, then keeps the status only while it is "sending"; an id with
    // no status is removed too, which changes nothing.
    void acknowledgeOutboxEntry(const QString &clientMsgId) override
    {
        acknowledged.append(clientMsgId);
        if (statuses.value(clientMsgId) != QLatin1String("sending"))
            statuses.remove(clientMsgId);
    }
    QHash<QString, QString> statuses;
    QStringList acknowledged;
};

class NotifierDouble final : public MessageNotifier
{
public:
    // Records each message id it is asked about, repeats included.
    void notifyNewMessage(const QJsonObject &message) override
    {
        asked.append(message.value(QStringLiteral("id")).toString());
    }
    QStringList asked;
};

} // namespace

// Runs handleChatEvent against a real query cache seeded in init(), recording what it asks of the
// outbox, the notifier and the query layer.
class TestChatEvents : public QObject
{
    Q_OBJECT

    std::unique_ptr<CacheEnvironment> env;
    std::unique_ptr<RecordingQueries> queries;
    std::unique_ptr<PresenceSlice> presence;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<ExpiryTimers> expiries;
    OutboxDouble outbox;
    NotifierDouble notifier;
    ChatEventContext context;
    ChatEventTargets targets;

    // Every event in these tests goes through here with the current targets and context.
    void handle(const QJsonObject &e) { handleChatEvent(targets, context, e); }
    // Empty array when no listMessages result is cached for the channel.
    QJsonArray listItems(const QString &channelId) const
    {
        return env->cache.readQueryEntry(QStringLiteral("listMessages"), listArgs(channelId))
            .data.toObject()
            .value(QStringLiteral("items"))
            .toArray();
    }
    // getThread holds a plain array with the parent first, not an object with items.
    QJsonArray thread(const QString &channelId, const QString &parentId) const
    {
        return env->cache.readQueryEntry(QStringLiteral("getThread"), threadArgs(channelId, parentId)).data.toArray();
    }
    // An unknown channel yields an empty object, whose unread_count reads as 0.
    QJsonObject channel(const QString &channelId) const
    {
        const QJsonArray list =
            env->cache.readQueryEntry(QStringLiteral("listMyChannels"), {{QStringLiteral("orgId"), ORG}})
                .data.toArray();
        for (const QJsonValue &value : list) {
            if (value.toObject().value(QStringLiteral("id")).toString() == channelId)
                return value.toObject();
        }
        return {};
    }

private slots:
    // Rebuilt before every test function, so each one starts from the same seeded cache and from
    // an empty presence, clock and set of doubles.
    void init()
    {
        env = std::make_unique<CacheEnvironment>();
        queries = std::make_unique<RecordingQueries>(&env->cache);
        presence = std::make_unique<PresenceSlice>();
        clock = std::make_unique<ManualClock>();
        expiries = std::make_unique<ExpiryTimers>(*clock);
        // The doubles and targets are members held by value, so they are reset by assignment;
        // targets.database stays unset unless a test sets it.
        outbox = {};
        notifier = {};
        targets = {};
        targets.queries = queries.get();
        targets.presence = presence.get();
        targets.outbox = &outbox;
        targets.notifier = &notifier;
        // c-open is the channel on screen, and c1, c2 and c-open form the channel set; expiries
        // run on the manual clock for ACTIVITY_EXPIRY_MS.
        context = {ORG,
                   ME,
                   QStringLiteral("c-open"),
                   {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c-open")},
                   expiries.get(),
                   ACTIVITY_EXPIRY_MS};
        // c1: a parent p1 and an older message; its thread; the channel list.
        QJsonObject parent = message(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ann"));
        // c1's list holds p1 then m0 and has reached its start, p1's thread holds only p1, and the
        // three channels start with no unread messages and no mention.
        env->cache.upsertQueryResult(
            QStringLiteral("listMessages"), listArgs(QStringLiteral("c1")),
            QJsonObject{{QStringLiteral("items"), QJsonArray{parent, message("m0", "c1", "bob")}},
                        {QStringLiteral("hasReachedStart"), true}});
        env->cache.upsertQueryResult(QStringLiteral("getThread"),
                                     threadArgs(QStringLiteral("c1"), QStringLiteral("p1")), QJsonArray{parent});
        env->cache.upsertQueryResult(QStringLiteral("listMyChannels"), {{QStringLiteral("orgId"), ORG}},
                                     channelList({"c1", "c2", "c-open"}));
    }

    void duplicateTopLevelLeavesOneCopyFirst()
    {
        QJsonObject m = message(QStringLiteral("m1"), QStringLiteral("c1"), QStringLiteral("bob"));
        handle(chatEvent(QStringLiteral("message.created"), m));
        m.insert(QStringLiteral("body"), QStringLiteral("second copy"));
        handle(chatEvent(QStringLiteral("message.created"), m));
        // The second copy of m1 replaces the first at the front rather than adding a row, yet the
        // notifier is still asked twice.
        QCOMPARE(idsOf(listItems(QStringLiteral("c1"))), QStringList({"m1", "p1", "m0"}));
        QCOMPARE(listItems(QStringLiteral("c1")).first().toObject().value(QStringLiteral("body")).toString(),
                 QStringLiteral("second copy"));
        QCOMPARE(notifier.asked, QStringList({"m1", "m1"}));
    }

    void duplicateReplyCountsTwice()
    {
        const QJsonObject reply =
            message(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("bob"), QStringLiteral("p1"));
        // The same reply twice: the thread keeps one r1, but both events raise the parent's
        // reply_count.
        handle(chatEvent(QStringLiteral("message.created"), reply));
        handle(chatEvent(QStringLiteral("message.created"), reply));
        QCOMPARE(idsOf(thread(QStringLiteral("c1"), QStringLiteral("p1"))), QStringList({"p1", "r1"}));
        const QJsonObject parent = listItems(QStringLiteral("c1")).first().toObject();
        QCOMPARE(parent.value(QStringLiteral("reply_count")).toInt(), 2);
        QCOMPARE(parent.value(QStringLiteral("thread_last_reply_at")).toString(),
                 reply.value(QStringLiteral("created_at")).toString());
        // Replies never appear in the channel list nor raise unread counters.
        QCOMPARE(idsOf(listItems(QStringLiteral("c1"))), QStringList({"p1", "m0"}));
        QCOMPARE(channel(QStringLiteral("c1")).value(QStringLiteral("unread_count")).toInt(), 0);
    }

    void ownReplyIsNotCountedAgain()
    {
        // A reply by ME is added to the thread but leaves the parent's reply_count at 0.
        handle(chatEvent(QStringLiteral("message.created"), message("r2", "c1", ME, "p1")));
        QCOMPARE(listItems(QStringLiteral("c1")).first().toObject().value(QStringLiteral("reply_count")).toInt(), 0);
        QCOMPARE(idsOf(thread(QStringLiteral("c1"), QStringLiteral("p1"))), QStringList({"p1", "r2"}));
    }

    void ownMessageRetiresOutboxEntry_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<bool>("entryLeft");
        // Only ME's message is acknowledged; the double then keeps an entry only while it is
        // "sending".
        QTest::newRow("own, queued") << ME << "queued" << true << false;
        QTest::newRow("own, failed") << ME << "failed" << true << false;
        QTest::newRow("own, sending") << ME << "sending" << true << true;
        QTest::newRow("someone else's") << "bob"
                                        << "queued" << false << true;
    }

    void ownMessageRetiresOutboxEntry()
    {
        QFETCH(QString, author);
        QFETCH(QString, status);
        QFETCH(bool, acknowledged);
        QFETCH(bool, entryLeft);
        outbox.statuses.insert(QStringLiteral("cm-1"), status);
        QJsonObject m = message(QStringLiteral("m9"), QStringLiteral("c1"), author);
        m.insert(QStringLiteral("client_msg_id"), QStringLiteral("cm-1"));
        handle(chatEvent(QStringLiteral("message.created"), m));
        QCOMPARE(outbox.acknowledged.contains(QStringLiteral("cm-1")), acknowledged);
        QCOMPARE(outbox.statuses.contains(QStringLiteral("cm-1")), entryLeft);
    }

    // The client core's outbox through its adapter: a queued entry goes when its message arrives.
    void ownMessageRetiresRealOutboxEntry()
    {
        // A real cache database, slice and runner on the environment's folder; the runner is given
        // its own lock file path.
        vantu::data::CacheDatabase database(env->folder.filePath(QStringLiteral("outbox.sqlite")));
        vantu::data::OutboxSlice slice;
        vantu::data::OutboxRunner runner(database, env->cache, {env->folder.filePath(QStringLiteral("outbox.lock"))});
        runner.startOutbox(&slice);
        QSignalSpy retry(&runner, &vantu::data::OutboxRunner::retryScheduled);
        // No server answers here: the send fails in transport and the entry waits, queued.
        const QString clientMsgId =
            runner.enqueueMessage({ORG, QStringLiteral("c1"), QString(), QStringLiteral("hello"), {}});
        // Once retryScheduled fires, the attempt is over, so the echo meets an entry waiting to be
        // retried rather than one being sent.
        QVERIFY(retry.wait());
        QVERIFY(slice.entry(clientMsgId));
        OutboxRunnerAcknowledger acknowledger(runner);
        // From here, acknowledgements go through the adapter to the real runner instead of the
        // double.
        targets.outbox = &acknowledger;
        QJsonObject echo = message(QStringLiteral("m9"), QStringLiteral("c1"), ME);
        echo.insert(QStringLiteral("client_msg_id"), clientMsgId);
        handle(chatEvent(QStringLiteral("message.created"), echo));
        // QTRY because the runner may retire the entry after handleChatEvent returns.
        QTRY_VERIFY(!slice.entry(clientMsgId));
    }

    void unreadCounter_data()
    {
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("parentId");
        QTest::addColumn<int>("unread");
        // Only a top-level message by someone else, in a channel other than c-open, raises
        // unread_count, here to 1.
        QTest::newRow("other channel") << "c2"
                                       << "bob"
                                       << "" << 1;
        QTest::newRow("channel on screen") << "c-open"
                                           << "bob"
                                           << "" << 0;
        QTest::newRow("own message") << "c2" << ME << "" << 0;
        QTest::newRow("reply") << "c2"
                               << "bob"
                               << "p1" << 0;
    }

    void unreadCounter()
    {
        QFETCH(QString, channelId);
        QFETCH(QString, author);
        QFETCH(QString, parentId);
        QFETCH(int, unread);
        handle(
            chatEvent(QStringLiteral("message.created"), message(QStringLiteral("n1"), channelId, author, parentId)));
        QCOMPARE(channel(channelId).value(QStringLiteral("unread_count")).toInt(), unread);
    }

    void mentionFlagSticks()
    {
        // "@{me}" names ME, so c2 gets the mention flag; a later message without it leaves the
        // flag set while unread climbs to 2.
        handle(chatEvent(QStringLiteral("message.created"),
                         message("n1", "c2", "bob", {}, QStringLiteral("hi @{me}, look"))));
        QVERIFY(channel(QStringLiteral("c2")).value(QStringLiteral("has_unread_mention")).toBool());
        handle(
            chatEvent(QStringLiteral("message.created"), message("n2", "c2", "bob", {}, QStringLiteral("no mention"))));
        QVERIFY(channel(QStringLiteral("c2")).value(QStringLiteral("has_unread_mention")).toBool());
        QCOMPARE(channel(QStringLiteral("c2")).value(QStringLiteral("unread_count")).toInt(), 2);
        // Someone else's token is no mention of me.
        handle(chatEvent(QStringLiteral("message.created"), message("n3", "c1", "bob", {}, QStringLiteral("@{mel}"))));
        QVERIFY(!channel(QStringLiteral("c1")).value(QStringLiteral("has_unread_mention")).toBool());
    }

    void messageForUnloadedChannelCreatesNoResult()
    {
        // c2 has no cached message list: the new message creates none, but c2's unread count still
        // rises.
        const QString key = env->cache.queryKey(QStringLiteral("listMessages"), listArgs(QStringLiteral("c2")));
        handle(chatEvent(QStringLiteral("message.created"), message("n1", "c2", "bob")));
        QVERIFY(!env->cache.hasEntry(key));
        QCOMPARE(channel(QStringLiteral("c2")).value(QStringLiteral("unread_count")).toInt(), 1);
    }

    void writesThroughToCacheDatabase()
    {
        vantu::data::CacheDatabase database(env->folder.filePath(QStringLiteral("cache.sqlite")));
        // With targets.database set, events are also written to this database.
        targets.database = &database;
        handle(chatEvent(QStringLiteral("message.created"), message("n1", "c2", "bob")));
        handle(chatEvent(QStringLiteral("message.created"), message("n2", "c2", "bob")));
        // This deletion carries no channel_id, yet n1 leaves the database;
        // malformedEventsChangeNothing expects the same kind of event to leave the cached results
        // untouched.
        handle(chatEvent(QStringLiteral("message.deleted"), {{QStringLiteral("message_id"), QStringLiteral("n1")}}));
        QStringList stored;
        bool answered = false;
        // Reads up to 50 messages of c2 with no cursor; the answer comes back asynchronously,
        // hence the QTRY.
        database.readMessagePage(QStringLiteral("c2"), 50, std::nullopt, &database,
                                 [&](const vantu::data::CacheResult<vantu::data::CacheMessagePage> &result) {
                                     answered = true;
                                     if (result.ok())
                                         stored = idsOf(result.value().items);
                                 });
        QTRY_VERIFY(answered);
        QCOMPARE(stored, QStringList{"n2"});
    }

    void deletedReplyStaysInThread()
    {
        handle(chatEvent(QStringLiteral("message.created"), message("r1", "c1", "bob", "p1")));
        // Deleting r1 leaves it in p1's thread and does not lower the parent's count of 1, while
        // deleting m0 removes it from the list.
        handle(chatEvent(QStringLiteral("message.deleted"), {{QStringLiteral("message_id"), QStringLiteral("r1")}},
                         QStringLiteral("c1")));
        handle(chatEvent(QStringLiteral("message.deleted"), {{QStringLiteral("message_id"), QStringLiteral("m0")}},
                         QStringLiteral("c1")));
        QCOMPARE(idsOf(thread(QStringLiteral("c1"), QStringLiteral("p1"))), QStringList({"p1", "r1"}));
        QCOMPARE(listItems(QStringLiteral("c1")).first().toObject().value(QStringLiteral("reply_count")).toInt(), 1);
        QCOMPARE(idsOf(listItems(QStringLiteral("c1"))), QStringList{"p1"});
    }

    void replacementsReachListAndThreads()
    {
        // A thread cached under another channel of the set is patched as well.
        env->cache.upsertQueryResult(QStringLiteral("getThread"),
                                     threadArgs(QStringLiteral("c2"), QStringLiteral("p1")),
                                     QJsonArray{message("p1", "c1", "ann")});
        handle(chatEvent(QStringLiteral("message.created"), message("r1", "c1", "bob", "p1")));
        QCOMPARE(idsOf(thread(QStringLiteral("c2"), QStringLiteral("p1"))), QStringList({"p1", "r1"}));
        // Each of these events carries a full record that replaces the cached r1; the body is set
        // to the event's name to tell the three apart.
        for (const char *type : {"message.updated", "reaction.added", "message.pinned"}) {
            QJsonObject edited = message(QStringLiteral("r1"), QStringLiteral("c1"), QStringLiteral("bob"),
                                         QStringLiteral("p1"), QString::fromLatin1(type));
            handle(chatEvent(QString::fromLatin1(type), edited));
            QCOMPARE(thread(QStringLiteral("c1"), QStringLiteral("p1"))
                         .last()
                         .toObject()
                         .value(QStringLiteral("body"))
                         .toString(),
                     QString::fromLatin1(type));
        }
        QJsonObject parent = message(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ann"));
        parent.insert(QStringLiteral("reactions"), QJsonArray());
        // After r1 was created, the cached parent counted one reply; this record, with reply_count
        // 0 and an empty reactions array, is expected in its place verbatim.
        handle(chatEvent(QStringLiteral("reaction.removed"), parent));
        // The whole record is taken as sent, reply counter included.
        QCOMPARE(listItems(QStringLiteral("c1")).first().toObject(), parent);
        // A message that is not cached is not added.
        handle(chatEvent(QStringLiteral("message.updated"), message("zz", "c1", "bob")));
        QCOMPARE(idsOf(listItems(QStringLiteral("c1"))), QStringList({"p1", "m0"}));
    }

    void typingExpiresAfterLastEvent()
    {
        // A typing event for c1 by user, with thread_id added only when threadId is not empty.
        const auto typing = [](const QString &user, const QString &threadId) {
            QJsonObject data{{QStringLiteral("user_id"), user}};
            if (!threadId.isEmpty())
                data.insert(QStringLiteral("thread_id"), threadId);
            return chatEvent(QStringLiteral("typing"), data, QStringLiteral("c1"));
        };
        // ann types in the channel at 0; the channel event at 3000 restarts that expiry, so
        // nothing is cleared at 4000.
        handle(typing(QStringLiteral("ann"), {}));
        clock->advance(1000);
        // At 1000, ann types in p1's thread, due to end at 5000.
        handle(typing(QStringLiteral("ann"), QStringLiteral("p1")));
        clock->advance(2000);
        handle(typing(QStringLiteral("ann"), {})); // at 3000: the channel indicator lives until 7000
        clock->advance(1999);                      // 4999
        QCOMPARE(presence->typingInThread(QStringLiteral("p1")), QStringList{"ann"});
        clock->advance(1); // 5000: 4000 after the thread event
        QVERIFY(presence->typingInThread(QStringLiteral("p1")).isEmpty());
        QCOMPARE(presence->typingInChannel(QStringLiteral("c1")), QStringList{"ann"});
        clock->advance(1999);
        QCOMPARE(presence->typingInChannel(QStringLiteral("c1")), QStringList{"ann"});
        clock->advance(1);
        QVERIFY(presence->typingInChannel(QStringLiteral("c1")).isEmpty());
        // Each expired indicator took its timer with it.
        QCOMPARE(expiries->pendingCount(), 0);
    }

    void editingExpiresAndTeardownClearsAtOnce()
    {
        const QJsonObject editing{{QStringLiteral("user_id"), QStringLiteral("ann")},
                                  {QStringLiteral("session_id"), QStringLiteral("s1")},
                                  {QStringLiteral("title"), QStringLiteral("Parser")}};
        handle(chatEvent(QStringLiteral("code_session.editing"), editing, QStringLiteral("c1")));
        handle(chatEvent(QStringLiteral("code_session.changed"), editing, QStringLiteral("c1")));
        handle(chatEvent(QStringLiteral("typing"), {{QStringLiteral("user_id"), QStringLiteral("bob")}},
                         QStringLiteral("c1")));
        QCOMPARE(presence->editingInChannel(QStringLiteral("c1")).size(), 1);
        QCOMPARE(presence->changesInChannel(QStringLiteral("c1")).size(), 1);
        // dispatchPending ends every pending expiry at once, with the clock never advanced, and
        // afterwards no live clock timer is left.
        expiries->dispatchPending();
        QVERIFY(presence->editingInChannel(QStringLiteral("c1")).isEmpty());
        QVERIFY(presence->typingInChannel(QStringLiteral("c1")).isEmpty());
        // Change notes have no timer.
        QCOMPARE(presence->changesInChannel(QStringLiteral("c1")).size(), 1);
        QCOMPARE(clock->pendingTimers(), 0);
    }

    void codeSessionInvalidations_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QStringList>("tags");
        // A session tag is added only for a non-empty string id; an empty or numeric id gives the
        // list tag alone.
        QTest::newRow("with id") << QJsonObject{{"session_id", "s1"}}
                                 << QStringList{"CodeSession:LIST", "CodeSession:s1"};
        QTest::newRow("without id") << QJsonObject{} << QStringList{"CodeSession:LIST"};
        QTest::newRow("empty id") << QJsonObject{{"session_id", ""}} << QStringList{"CodeSession:LIST"};
        QTest::newRow("id not text") << QJsonObject{{"session_id", 7}} << QStringList{"CodeSession:LIST"};
    }

    void codeSessionInvalidations()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QStringList, tags);
        // All four event types are expected to invalidate the same tags, so four identical entries
        // are recorded.
        for (const char *type :
             {"code_session.created", "code_session.updated", "code_session.deleted", "code_session.archived"})
            handle(chatEvent(QString::fromLatin1(type), data));
        QCOMPARE(queries->invalidations, QList<QStringList>(4, tags));
    }

    void presenceEvents()
    {
        handle(chatEvent(QStringLiteral("presence.online"), {{QStringLiteral("user_id"), QStringLiteral("ann")}}));
        handle(chatEvent(QStringLiteral("presence.online"), {{QStringLiteral("user_id"), QStringLiteral("bob")}}));
        handle(chatEvent(QStringLiteral("presence.offline"), {{QStringLiteral("user_id"), QStringLiteral("ann")}}));
        // ann goes online then offline, and bob goes online and sets an emoji with a null
        // status_text, which is accepted.
        handle(chatEvent(QStringLiteral("presence.status"), {{QStringLiteral("user_id"), QStringLiteral("bob")},
                                                             {QStringLiteral("emoji"), QStringLiteral("🎧")},
                                                             {QStringLiteral("status_text"), QJsonValue::Null}}));
        QCOMPARE(presence->onlineUserIds(), QStringList{"bob"});
        QCOMPARE(presence->status(QStringLiteral("bob")).emoji, QStringLiteral("🎧"));
    }

    void malformedEventsChangeNothing_data()
    {
        // Each frame lacks a field its event needs, or has no known type; handling it must leave
        // every cached result and presence list as it was.
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("unknown type") << QByteArray(R"({"type":"message.exploded","data":{"id":"p1"}})");
        QTest::newRow("no type") << QByteArray(R"({"data":{"id":"x","channel_id":"c1"}})");
        QTest::newRow("type not text") << QByteArray(R"({"type":5,"data":{}})");
        QTest::newRow("data not object") << QByteArray(R"({"type":"message.created","data":[1,2]})");
        QTest::newRow("created without id") << QByteArray(R"({"type":"message.created","data":{"channel_id":"c1"}})");
        QTest::newRow("typing without channel") << QByteArray(R"({"type":"typing","data":{"user_id":"ann"}})");
        QTest::newRow("deleted without channel")
            << QByteArray(R"({"type":"message.deleted","data":{"message_id":"m0"}})");
        QTest::newRow("online without user") << QByteArray(R"({"type":"presence.online","data":{}})");
        QTest::newRow("editing without session")
            << QByteArray(R"({"type":"code_session.editing","channel_id":"c1","data":{"user_id":"a"}})");
    }

    void malformedEventsChangeNothing()
    {
        QFETCH(QByteArray, frame);
        // Captures c1's list and thread, the c1 and c2 channel entries, typing by channel and the
        // online users, so any change shows as a difference.
        const auto snapshot = [this] {
            return QJsonArray{listItems(QStringLiteral("c1")),
                              thread(QStringLiteral("c1"), QStringLiteral("p1")),
                              channel(QStringLiteral("c1")),
                              channel(QStringLiteral("c2")),
                              QJsonValue::fromVariant(presence->typingByChannel()),
                              QJsonArray::fromStringList(presence->onlineUserIds())};
        };
        const QJsonArray before = snapshot();
        handle(QJsonDocument::fromJson(frame).object());
        QCOMPARE(snapshot(), before);
        // No invalidation, notification or pending expiry may result either.
        QVERIFY(queries->invalidations.isEmpty());
        QVERIFY(notifier.asked.isEmpty());
        QCOMPARE(expiries->pendingCount(), 0);
    }

    // Random and truncated frames: nothing throws, and the cached results keep their shape.
    void randomFramesKeepStateConsistent()
    {
        // QRandomGenerator::global() has no fixed seed, so each run tries different frames.
        auto *random = QRandomGenerator::global();
        const QStringList types{
            "message.created", "message.updated",      "message.deleted",      "reaction.added",
            "typing",          "code_session.editing", "code_session.changed", "code_session.deleted",
            "presence.online", "presence.offline",     "presence.status",      "bogus"};
        const QStringList ids{"p1", "m0", "r1", "n1", "", "c1"};
        const QStringList channels{"c1", "c2", "c-open", "", "zz"};
        const auto pick = [random](const QStringList &from) {
            return from.at(random->bounded(int(from.size())));
        };
        // Gives one of six shapes: null, a number under 100, an array or an object wrapping an id,
        // true, or a plain id.
        const auto anyValue = [&]() -> QJsonValue {
            switch (random->bounded(6)) {
            case 0:
                return QJsonValue::Null;
            case 1:
                return random->bounded(100);
            case 2:
                return QJsonArray{pick(ids)};
            case 3:
                return QJsonObject{{"id", pick(ids)}};
            case 4:
                return true;
            default:
                return pick(ids);
            }
        };
        const QStringList fields{
            "id",          "channel_id",  "parent_message_id", "author_id",  "body",  "client_msg_id",
            "message_id",  "user_id",     "thread_id",         "session_id", "title", "emoji",
            "status_text", "reply_count", "created_at"};
        // 4000 frames: each field is present two times in three, and a quarter of the present
        // fields take a value of arbitrary type. A third of the frames are truncated, and a tenth
        // get one random byte.
        for (int i = 0; i < 4000; ++i) {
            QJsonObject data;
            for (const QString &field : fields) {
                if (random->bounded(3) != 0)
                    data.insert(field, random->bounded(4) == 0
                                           ? anyValue()
                                           : QJsonValue(field == "channel_id" ? pick(channels) : pick(ids)));
            }
            QJsonObject envelope{{"type", pick(types)}, {"data", data}};
            if (random->bounded(2))
                envelope.insert("channel_id", pick(channels));
            QByteArray text = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
            if (random->bounded(3) == 0)
                text.truncate(random->bounded(int(text.size())));
            if (!text.isEmpty() && random->bounded(10) == 0)
                text[random->bounded(int(text.size()))] = char(random->bounded(256));
            const QJsonDocument document = QJsonDocument::fromJson(text);
            // Only frames that still parse to a JSON object are handled.
            if (document.isObject())
                handle(document.object());
            // About one frame in fifty advances the clock by less than 5000 ms, so expiries fire
            // in between.
            if (random->bounded(50) == 0)
                clock->advance(random->bounded(5000));
        }
        const QJsonObject list =
            env->cache.readQueryEntry(QStringLiteral("listMessages"), listArgs(QStringLiteral("c1"))).data.toObject();
        // Afterwards, the list must still hold an items array, and neither the list nor the thread
        // may contain an id twice.
        QVERIFY(list.value(QStringLiteral("items")).isArray());
        const QStringList listIds = idsOf(list.value(QStringLiteral("items")).toArray());
        QCOMPARE(QSet<QString>(listIds.begin(), listIds.end()).size(), listIds.size());
        const QStringList threadIds = idsOf(thread(QStringLiteral("c1"), QStringLiteral("p1")));
        QCOMPARE(QSet<QString>(threadIds.begin(), threadIds.end()).size(), threadIds.size());
        // Events never add or remove channels, so the list keeps its three entries.
        QCOMPARE(env->cache.readQueryEntry(QStringLiteral("listMyChannels"), {{QStringLiteral("orgId"), ORG}})
                     .data.toArray()
                     .size(),
                 3);
        // No event may have put an empty user id online.
        QVERIFY(!presence->onlineUserIds().contains(QString()));
        // Ending all expiries at once must clear typing in every channel picked, the empty and
        // unknown ones included.
        expiries->dispatchPending();
        for (const QString &c : channels)
            QVERIFY(presence->typingInChannel(c).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChatEvents)
#include "tst_realtime_events.moc"
