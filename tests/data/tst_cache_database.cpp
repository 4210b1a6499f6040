// The asynchronous cache database: ordering, delivery on the caller's thread, lifecycle, events,
// write-back and hydration, on a real SQLite file.
#include "CacheFixtures.h"

#include "data/CacheDatabase.h"
#include "data/CacheDrafts.h"
#include "data/CacheEvents.h"
#include "data/CacheHydration.h"
#include "data/CacheOutbox.h"
#include "sqlite/SqlConnection.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace vantu::data;
using namespace vantu::sqlite;
using namespace vantu::data::fixtures;

namespace {

// Every table that fillEveryTable is expected to fill and that a wipe is expected to empty.
// rowCounts runs one COUNT(*) per name, so each entry must be a real table in the schema.
const char *const TABLES[] = {"channels", "messages",    "members", "orgMembers",
                              "outbox",   "outboxFiles", "drafts",  "meta"};

// A query cache stand-in: entries by endpoint and arguments.
class FakeQueryTarget : public CacheQueryTarget
{
public:
    // Keyed by key(endpoint, args). Any entry present makes the query count as successful, even an
    // empty value such as the empty QJsonArray used in
    // hydrationYieldsToAnAnswerThatArrivedWhileReading.
    QHash<QString, QJsonValue> entries;
    // Endpoint names in the order upsertQueryResult was called, so tests can check both which
    // hydrations wrote and their order.
    QStringList upserts;

    // Joins the endpoint with the compact JSON of the arguments. QJsonObject serializes its keys
    // in sorted order, so the same arguments inserted in any order give the same key.
    static QString key(const QString &endpoint, const QJsonObject &args)
    {
        return endpoint + QJsonDocument(args).toJson(QJsonDocument::Compact);
    }
    bool isQuerySuccessful(const QString &endpoint, const QJsonObject &args) const override
    {
        // Only the presence of the key matters; the stored value is never inspected.
        return entries.contains(key(endpoint, args));
    }
    void upsertQueryResult(const QString &endpoint, const QJsonObject &args, const QJsonValue &value) override
    {
        // Recorded before storing, so a second upsert for the same query appears twice here but
        // overwrites its single entry.
        upserts.append(endpoint);
        entries.insert(key(endpoint, args), value);
    }
};

} // namespace

// Each test gets a new CacheDatabase on the same file path in init, and cleanup deletes that file,
// so no rows carry over from one test to the next.
class TestCacheDatabase : public QObject
{
    Q_OBJECT

private:
    // Shared by every test in the run; only the database files inside it are removed between
    // tests.
    QTemporaryDir m_dir;
    // Held by pointer so a test can destroy the database and open a new one on the same file
    // partway through, as the shutdown and corruption tests do.
    std::unique_ptr<CacheDatabase> m_database;

    CacheDatabase &database() { return *m_database; }

    // Rows per table, read on the worker behind everything queued so far.
    QHash<QString, qint64> rowCounts()
    {
        // Its result is filled when the callback runs; qWaitFor below polls for that.
        Awaited<QHash<QString, qint64>> counted;
        // Queued through the same worker as the writes, so the counts include every write queued
        // before this call, whether or not it was awaited.
        database().run<QHash<QString, qint64>>(
            "count",
            [](SqlConnection &db) {
                QHash<QString, qint64> out;
                for (const char *table : TABLES) {
                    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM ") + table;
                    SqlStatement statement = db.prepare(sql.constData());
                    // -1 marks a COUNT that returned no row, which is distinct from 0 for an empty
                    // table.
                    out.insert(table, statement.next() ? statement.integer(0) : -1);
                }
                return out;
            },
            this, counted.callback());
        // qWaitFor spins the event loop, which the callback needs because it is delivered on this
        // thread. On timeout an empty hash is returned, so every later value() lookup yields 0.
        if (!QTest::qWaitFor([&] { return counted.result.has_value(); }))
            return {};
        return counted.result->value();
    }

    // Queues one write per table without waiting for any of them. The outbox entry carries one
    // file so outboxFiles is filled too, and the draft fills drafts. Callers wait on a later
    // queued job instead.
    void fillEveryTable()
    {
        database().replaceOrgChannels("o1", {channel("c1", "o1")});
        database().putMessages("o1", messages("c1", 3));
        database().replaceChannelMembers("o1", "c1", {member("mb1", "c1", "u1")});
        database().putOrgMembers("o1", {QJsonObject{{"id", "om1"}, {"user_id", "u1"}}});
        database().saveOrgList({QJsonObject{{"id", "o1"}}});
        // nullptr as context with an empty callback means no result is delivered for this write.
        CacheOutbox(database())
            .putOutboxEntry(outboxEntry("e1", "c1", 1), {{{}, {}, "a.txt", "text/plain", 1, "a"}}, nullptr, {});
        CacheDrafts(database()).putDraft(draft("c1", "o1", "c1", 1), nullptr, {});
    }

private slots:
    void init() { m_database = std::make_unique<CacheDatabase>(m_dir.filePath("vantu-chat.sqlite")); }
    // The database is reset first so its connection is closed before the files go. The -wal and
    // -shm side files are removed as well, because SQLite would otherwise apply a leftover
    // write-ahead log to the next test's new file.
    void cleanup()
    {
        m_database.reset();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_dir.filePath("vantu-chat.sqlite") + suffix);
    }

    // Three jobs with callbacks and one without are queued back to back. The callbacks must arrive
    // in queue order, and the ones that check do so on the thread that queued them.
    void resultsComeBackInOrderOnTheCallersThread()
    {
        QStringList order;
        QThread *const caller = QThread::currentThread();
        bool sameThread = true;
        database().putChannel(channel("c1", "o1"), this, [&](const CacheResult<CacheDone> &) {
            sameThread = sameThread && QThread::currentThread() == caller;
            order << "put";
        });
        // Has no callback but still takes its place in the queue between the put and the read.
        database().markChannelStartReached("c1");
        database().readChannel("c1", this, [&](const CacheResult<std::optional<QJsonObject>> &result) {
            sameThread = sameThread && QThread::currentThread() == caller;
            // The put was queued first, so the read is expected to find the channel.
            order << (result.value() ? "found" : "missing");
        });
        // Deleting an id that was never stored still reports completion, so a write that changes
        // nothing is acknowledged like any other.
        database().deleteCachedMessage("nothing", this, [&](const CacheResult<CacheDone> &) { order << "deleted"; });
        QTRY_COMPARE(order, QStringList({"put", "found", "deleted"}));
        QVERIFY(sameThread);
    }

    void writesQueuedAtShutdownAreKept()
    {
        // 20 pages of 10 give 200 distinct messages, all queued without waiting for any result.
        for (int i = 0; i < 20; ++i)
            database().putMessages("o1", messages("c1", 10, i * 10));
        database().markChannelStartReached("c1");
        m_database.reset(); // the session ends without waiting for its writes
        // Reopens the same file. The read below only finds all 200 messages if destroying the
        // previous instance let its queued writes finish.
        m_database = std::make_unique<CacheDatabase>(m_dir.filePath("vantu-chat.sqlite"));
        Awaited<CacheMessagePage> page;
        // A limit of 1000 is above the 200 stored, so the page holds everything in the channel.
        database().readMessagePage("c1", 1000, std::nullopt, this, page.callback());
        QTRY_VERIFY(page.result);
        QCOMPARE(page.result->value().items.size(), 200);
    }

    void goneContextGetsNoCallback()
    {
        auto context = std::make_unique<QObject>();
        bool called = false;
        // The context is destroyed before the event loop can deliver this result.
        database().readOrgChannels("o1", context.get(), [&](const CacheResult<QJsonArray> &) { called = true; });
        context.reset();
        Awaited<QJsonArray> later;
        // Queued after the first read, so once this result arrives the first one has already been
        // delivered or dropped; called then proves it was dropped.
        database().readOrgChannels("o1", this, later.callback());
        QTRY_VERIFY(later.result);
        QVERIFY(!called);
    }

    // Another user taking the database over sees nothing of the previous one's, but messages still
    // waiting to be sent stay with whoever wrote them, for that user's next session to send.
    void ownerChangeWipesAllButUnsentMessages()
    {
        Awaited<CacheDone> first;
        // Not awaited. The later checks and reads queue behind it.
        database().checkCacheOwner("u1", this, first.callback());
        fillEveryTable();
        Awaited<CacheDone> same;
        // Same owner again: nothing may be wiped. Waiting for it also waits for fillEveryTable's
        // writes, which were queued in between.
        database().checkCacheOwner("u1", this, same.callback());
        QTRY_VERIFY(same.result);
        const QHash<QString, qint64> before = rowCounts();
        for (const char *table : TABLES)
            QVERIFY2(before.value(table) > 0, table);

        Awaited<CacheDone> other;
        // A different owner: every table is expected to empty except meta, which keeps one row,
        // and the unsent outbox entry with its file.
        database().checkCacheOwner("u2", this, other.callback());
        QTRY_VERIFY(other.result);
        const QHash<QString, qint64> counts = rowCounts();
        for (const char *table : TABLES) {
            const QByteArrayView name(table);
            QCOMPARE(counts.value(table), name == "meta" || name == "outbox" || name == "outboxFiles" ? 1 : 0);
        }
        // Lists outbox entries as client_msg_id=user_id, sorted so the comparison does not depend
        // on read order. It returns an empty list if the read times out.
        const auto entryOwners = [this] {
            Awaited<QJsonArray> entries;
            CacheOutbox(database()).readOutboxEntries(this, entries.callback());
            QStringList owners;
            if (!QTest::qWaitFor([&] { return entries.result.has_value(); }))
                return owners;
            for (const QJsonValue &entry : entries.result->value())
                owners << entry["client_msg_id"].toString() + "=" + entry["user_id"].toString();
            owners.sort();
            return owners;
        };
        // Written before entries named their user: it goes with the owner of the database.
        QCOMPARE(entryOwners(), QStringList({"e1=u1"}));

        // Stored while u2 owns the database and marked as u2's. Switching the owner back to u1
        // must keep both entries and both attached files.
        QJsonObject ofU2 = outboxEntry("e2", "c1", 2);
        ofU2.insert("user_id", "u2");
        CacheOutbox(database()).putOutboxEntry(ofU2, {{{}, {}, "b.txt", "text/plain", 1, "b"}}, nullptr, {});
        Awaited<CacheDone> back;
        database().checkCacheOwner("u1", this, back.callback());
        QTRY_VERIFY(back.result);
        QCOMPARE(entryOwners(), QStringList({"e1=u1", "e2=u2"}));
        QCOMPARE(rowCounts().value("outboxFiles"), 2);

        // Signing out is another matter: nothing stays.
        database().wipeCacheDatabase();
        // The wipe above is not awaited; rowCounts queues behind it, so the counts already reflect
        // it.
        QCOMPARE(rowCounts().value("outbox"), 0);
        QCOMPARE(rowCounts().value("outboxFiles"), 0);
        Awaited<CacheDone> third;
        database().checkCacheOwner("u2", this, third.callback());
        QTRY_VERIFY(third.result);
        Awaited<std::optional<QString>> owner;
        // Reads the meta row directly on the worker to confirm that the owner check after the wipe
        // recorded u2.
        database().run<std::optional<QString>>(
            "owner", [](SqlConnection &db) { return CacheRecords::readMeta(db, "last_user_id"); }, this,
            owner.callback());
        QTRY_VERIFY(owner.result);
        QCOMPARE(owner.result->value(), std::optional<QString>("u2"));
    }

    void wipeThenReuseInTheSameRun()
    {
        // The wipe queues behind these writes, and the counts below come after the wipe, so every
        // table, meta included, must read 0.
        fillEveryTable();
        database().wipeCacheDatabase();
        for (const qint64 rows : rowCounts())
            QCOMPARE(rows, 0);

        // Writes to the channels, outbox and drafts tables after the wipe must succeed in the same
        // session without reopening.
        database().replaceOrgChannels("o1", {channel("c2", "o1")});
        CacheOutbox outbox(database());
        outbox.putOutboxEntry(outboxEntry("e2", "c2", 1), {}, nullptr, {});
        CacheDrafts(database()).putDraft(draft("c2", "o1", "c2", 1), nullptr, {});
        Awaited<QJsonArray> channels;
        database().readOrgChannels("o1", this, channels.callback());
        Awaited<QJsonArray> entries;
        outbox.readOutboxEntries(this, entries.callback());
        Awaited<QJsonArray> drafts;
        CacheDrafts(database()).readOrgDrafts("o1", this, drafts.callback());
        // Only the drafts read is awaited. The channels and outbox reads were queued earlier, so
        // their results have already arrived.
        QTRY_VERIFY(drafts.result);
        QCOMPARE(ids(channels.result->value()), QStringList({"c2"}));
        QCOMPARE(ids(entries.result->value(), "client_msg_id"), QStringList({"e2"}));
        QCOMPARE(drafts.result->value().size(), 1);
    }

    void corruptFileIsSetAsideNotLost()
    {
        m_database.reset();
        const QString path = m_dir.filePath("vantu-chat.sqlite");
        // 200 repeats of a 23-byte text give a 4600-byte file that SQLite cannot open as a
        // database.
        const QByteArray garbage = QByteArray("this is not a database ").repeated(200);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        m_database = std::make_unique<CacheDatabase>(path);
        Awaited<CacheOpenInfo> opened;
        // open is expected to succeed on a new empty file and report where the unreadable one was
        // moved.
        database().open(this, opened.callback());
        QTRY_VERIFY(opened.result);
        QVERIFY(opened.result->ok());
        const QString setAside = opened.result->value().setAsidePath;
        QVERIFY(!setAside.isEmpty());
        QFile kept(setAside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The moved file keeps the original bytes unchanged.
        QCOMPARE(kept.readAll(), garbage);
        // cleanup only removes the database and its side files, so the set-aside copy is removed
        // here.
        QFile::remove(setAside);
        // The new file must grant no read permission to group or others.
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        // The recreated database must accept a write and return it.
        database().putChannel(channel("c1", "o1"));
        Awaited<std::optional<QJsonObject>> read;
        database().readChannel("c1", this, read.callback());
        QTRY_VERIFY(read.result);
        QVERIFY(read.result->value());
    }

    void twoProcessesShareTheFile()
    {
        // A second connection stands for another process of the same user.
        CacheDatabase other(database().filePath());
        for (int i = 0; i < 20; ++i) {
            database().putMessages("o1", messages("c1", 10, i * 10, "a"));
            // The two instances write to different channels, c1 and c2, in alternation.
            other.putMessages("o1", messages("c2", 10, i * 10, "b"));
        }
        Awaited<CacheMessagePage> mine;
        database().readMessagePage("c2", 1000, std::nullopt, this, mine.callback());
        Awaited<CacheMessagePage> theirs;
        other.readMessagePage("c1", 1000, std::nullopt, this, theirs.callback());
        // theirs was queued on other behind all of other's writes, so once it has arrived the 200
        // c2 messages are stored. again, queued after that, must therefore see them all.
        QTRY_VERIFY(mine.result && theirs.result);
        // Each side's reads may overtake the other side's writes; waiting for both and reading again must not.
        Awaited<CacheMessagePage> again;
        database().readMessagePage("c2", 1000, std::nullopt, this, again.callback());
        QTRY_VERIFY(again.result);
        QVERIFY(again.result->ok());
        QCOMPARE(again.result->value().items.size(), 200);
        // theirs only has to succeed; how many c1 rows it saw depends on timing.
        QVERIFY(theirs.result->ok());
    }

    void unusableLocationGivesErrorsNotCrashes()
    {
        // Under /proc no folder can be created, so the database can never be opened. Each call
        // must report through its callback instead of failing in another way.
        CacheDatabase nowhere("/proc/vantu-no-such-folder/vantu-chat.sqlite");
        Awaited<CacheOpenInfo> opened;
        nowhere.open(this, opened.callback());
        Awaited<QJsonArray> channels;
        nowhere.readOrgChannels("o1", this, channels.callback());
        Awaited<QJsonArray> orgs;
        nowhere.readOrgList(this, orgs.callback());
        Awaited<CacheDone> owner;
        nowhere.checkCacheOwner("u1", this, owner.callback());
        Awaited<CacheDone> wiped;
        nowhere.wipeCacheDatabase(this, wiped.callback());
        // The wipe was queued last, so once its result arrives every earlier result has been
        // delivered too.
        QTRY_VERIFY(wiped.result);
        QVERIFY(!opened.result->ok());
        QVERIFY(!opened.result->error().isEmpty());
        QVERIFY(!channels.result->ok());
        // A failed org-list read is expected to report success with an empty list, unlike the
        // channel read above it.
        QVERIFY(orgs.result->ok() && orgs.result->value().isEmpty());
        // An owner that cannot be checked is reported, so nobody reads what may be another user's data.
        QVERIFY(!owner.result->ok());
        // A wipe of a database that never opened is expected to report success.
        QVERIFY(wiped.result->ok());
    }

    void wipeRecoversADamagedFile()
    {
        fillEveryTable();
        // 300 more messages make the file larger than 8192 bytes, so there are pages past the
        // header to damage.
        database().putMessages("o1", messages("c1", 300, 10));
        Awaited<CacheDone> closed;
        // Closed and awaited so the connection is not using the file while its bytes are
        // overwritten.
        database().close(this, closed.callback());
        QTRY_VERIFY(closed.result);
        {
            // Keep the header page, scribble over the rest.
            QFile file(database().filePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 8192);
            // Everything after the first 4096 bytes is overwritten. The wipe below must then leave
            // a database that accepts new channels.
            file.seek(4096);
            file.write(QByteArray(int(file.size() - 4096), char(0x5a)));
        }
        database().wipeCacheDatabase();
        database().replaceOrgChannels("o1", {channel("c9", "o1")});
        Awaited<QJsonArray> channels;
        database().readOrgChannels("o1", this, channels.callback());
        QTRY_VERIFY(channels.result);
        QCOMPARE(ids(channels.result->value()), QStringList({"c9"}));
    }

    void putMessagesPrunesBehindTheWrite()
    {
        Awaited<CacheDone> stored;
        // One more message than PRUNE_THRESHOLD in a single call should trigger a prune that keeps
        // PRUNE_KEEP messages.
        database().putMessages("o1", messages("c1", PRUNE_THRESHOLD + 1), this, stored.callback());
        QTRY_VERIFY(stored.result);
        // The prune was queued before the write reported back, so this read comes after it.
        Awaited<CacheMessagePage> page;
        database().readMessagePage("c1", 1000, std::nullopt, this, page.callback());
        QTRY_VERIFY(page.result);
        QCOMPARE(page.result->value().items.size(), PRUNE_KEEP);
        // The newest stored message leads the page, so the prune dropped the oldest messages.
        QCOMPARE(ids(page.result->value().items).first(), QString("m400"));
    }

    // Each row starts from m0 and m1. Only the created event adds a message, only the deleted
    // event removes one, and events that lack an id or message_id, carry non-object data, or have
    // another type leave the channel unchanged.
    void eventsWriteThrough_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QStringList>("expected");
        const QJsonObject created = message("m9", "c1", 9);
        QTest::newRow("created") << QJsonObject{{"type", "message.created"}, {"data", created}}
                                 << QStringList({"m9", "m1", "m0"});
        QTest::newRow("reaction replaces the record")
            << QJsonObject{{"type", "reaction.added"}, {"data", message("m1", "c1", 1)}} << QStringList({"m1", "m0"});
        QTest::newRow("created without id")
            << QJsonObject{{"type", "message.created"}, {"data", QJsonObject{{"body", "x"}}}}
            << QStringList({"m1", "m0"});
        QTest::newRow("deleted") << QJsonObject{{"type", "message.deleted"},
                                                {"channel_id", "c1"},
                                                {"data", QJsonObject{{"message_id", "m1"}}}}
                                 << QStringList({"m0"});
        QTest::newRow("deleted without message_id")
            << QJsonObject{{"type", "message.deleted"}, {"channel_id", "c1"}, {"data", QJsonObject{}}}
            << QStringList({"m1", "m0"});
        QTest::newRow("data not an object")
            << QJsonObject{{"type", "message.updated"}, {"data", "m1"}} << QStringList({"m1", "m0"});
        QTest::newRow("other type") << QJsonObject{{"type", "typing"}, {"data", created}} << QStringList({"m1", "m0"});
    }
    void eventsWriteThrough()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QStringList, expected);
        database().putMessages("o1", messages("c1", 2));
        // Not awaited; the page read below queues behind it.
        applyEventToCache(database(), "o1", event);
        Awaited<CacheMessagePage> page;
        database().readMessagePage("c1", 50, std::nullopt, this, page.callback());
        QTRY_VERIFY(page.result);
        QCOMPARE(ids(page.result->value().items), expected);
    }

    void eventBurstKeepsOrderWithOtherWrites()
    {
        // Builds versions of the same message m5 that differ only in body, so the read can show
        // which write was applied last.
        const auto said = [](const QString &body) {
            QJsonObject record = message("m5", "c1", 5);
            record.insert("body", body);
            return record;
        };
        const auto event = [](const char *type, const QJsonObject &data) {
            return QJsonObject{{"type", type}, {"data", data}};
        };
        applyEventToCache(database(), "o1", event("message.created", said("first")));
        applyEventToCache(database(), "o1", event("message.updated", said("second")));
        // A page fetched before the last edit lands between the events: the edit stays the newest.
        database().putMessages("o1", {said("from a page")});
        applyEventToCache(database(), "o1", event("message.updated", said("third")));
        // More events than one transaction takes, each channel pruned as usual.
        for (int i = 0; i < 1500; ++i)
            applyEventToCache(database(), "o1",
                              event("message.created", message(QString("b%1").arg(i), "c2", 100 + i)));
        // This event has no channel_id; it must still find b1499 by its message id.
        applyEventToCache(database(), "o1",
                          QJsonObject{{"type", "message.deleted"}, {"data", QJsonObject{{"message_id", "b1499"}}}});

        Awaited<CacheMessagePage> page;
        database().readMessagePage("c1", 50, std::nullopt, this, page.callback());
        QTRY_VERIFY(page.result);
        // Every m5 write replaced the same row, so c1 holds a single message.
        QCOMPARE(page.result->value().items.size(), 1);
        QCOMPARE(page.result->value().items.first()["body"].toString(), QString("third"));
        Awaited<CacheMessagePage> burst;
        database().readMessagePage("c2", 1000, std::nullopt, this, burst.callback());
        QTRY_VERIFY(burst.result);
        // However the events were grouped: the newest ones, none missing, as many as pruning leaves.
        const QStringList kept = ids(burst.result->value().items);
        // Pruning can run once per group of events, so any count from PRUNE_KEEP up to
        // PRUNE_THRESHOLD is accepted.
        QVERIFY2(kept.size() >= PRUNE_KEEP && kept.size() <= PRUNE_THRESHOLD, qPrintable(QString::number(kept.size())));
        // Newest first without gaps: kept[0] is b1498 because b1499 was deleted, then b1497 and so
        // on.
        for (qsizetype i = 0; i < kept.size(); ++i)
            QCOMPARE(kept[i], QString("b%1").arg(1498 - i));
    }

    void writeBackStoresServerAnswersOnly()
    {
        CacheWriteBack writeBack(database());
        const QJsonObject args{{"orgId", "o1"}, {"channelId", "c1"}};
        // Each queryFulfilled call routes the answer by endpoint. Among listChannelMembers,
        // listMessages, sendMessage and deleteMessage, only the listChannelMembers call passes
        // true as the last argument.
        writeBack.queryFulfilled("listMyChannels", {{"orgId", "o1"}}, QJsonArray{channel("c1", "o1")}, false);
        writeBack.queryFulfilled("listMessages", args,
                                 QJsonObject{{"items", messages("c1", 2)}, {"hasReachedStart", true}}, false);
        writeBack.queryFulfilled("listChannelMembers", args, QJsonArray{member("mb9", "c1", "u9")}, true);
        // The message returned by sendMessage is stored in c1 as m5.
        writeBack.queryFulfilled("sendMessage", args, message("m5", "c1", 5), false);
        writeBack.queryFulfilled("listMessages", {{"orgId", "o1"}, {"channelId", "c2"}}, messages("c2", 1, 0, "b"),
                                 false);
        // Deleting m0 removes it from c1 and leaves m5 and m1.
        writeBack.queryFulfilled("deleteMessage", {{"orgId", "o1"}, {"messageId", "m0"}}, QJsonValue(), false);

        Awaited<CacheMessagePage> page;
        database().readMessagePage("c1", 50, std::nullopt, this, page.callback());
        Awaited<QJsonArray> members;
        database().readChannelMembers("c1", this, members.callback());
        // The members read was queued after the page read, so waiting on it covers both.
        QTRY_VERIFY(members.result);
        QCOMPARE(ids(page.result->value().items), QStringList({"m5", "m1"}));
        QVERIFY(page.result->value().hasReachedStart);
        // The members answer passed with true as its last argument was not stored.
        QVERIFY(members.result->value().isEmpty());
        Awaited<CacheMessagePage> bare;
        database().readMessagePage("c2", 50, std::nullopt, this, bare.callback());
        QTRY_VERIFY(bare.result);
        // A listMessages answer given as a bare array is stored as well.
        QCOMPARE(ids(bare.result->value().items), QStringList({"b0"}));

        // Afterwards every table, meta included, is expected to be empty.
        writeBack.logoutFinished();
        for (const qint64 rows : rowCounts())
            QCOMPARE(rows, 0);
    }

    void hydrationFillsOnlyEmptyEntries()
    {
        FakeQueryTarget target;
        CacheHydration hydration(database(), target, this);
        const QJsonObject args{{"orgId", "o1"}, {"channelId", "c1"}};
        database().replaceOrgChannels("o1", {channel("c1", "o1")});
        database().markChannelStartReached("c1");
        database().putMessages("o1", messages("c1", 3));
        // getChannel already counts as successful, so hydrating it must leave the server's value
        // alone.
        target.entries.insert(FakeQueryTarget::key("getChannel", args), QJsonObject{{"id", "server"}});

        hydration.hydrateChannelList("o1");
        hydration.hydrateMessageList("o1", "c1");
        hydration.hydrateChannelMembers("o1", "c1"); // nothing stored: stays empty
        hydration.hydrateChannel("o1", "c1");        // already successful
        rowCounts();                                 // waits for the queue
        // Only the two queries with stored data are written, in the order their hydrations were
        // started.
        QTRY_COMPARE(target.upserts, QStringList({"listMyChannels", "listMessages"}));

        // The cached message list carries items newest first, the start-reached flag set above,
        // and a fromCache marker.
        const QJsonObject list = target.entries.value(FakeQueryTarget::key("listMessages", args)).toObject();
        QCOMPARE(ids(list.value("items").toArray()), QStringList({"m2", "m1", "m0"}));
        QVERIFY(list.value("hasReachedStart").toBool());
        QVERIFY(list.value("fromCache").toBool());
        QCOMPARE(target.entries.value(FakeQueryTarget::key("getChannel", args)).toObject().value("id"), "server");
    }

    void hydrationAfterOwnerChangeSeesNoPreviousUsersData()
    {
        // Not awaited. The channel write below is queued as u1's.
        database().checkCacheOwner("u1");
        database().replaceOrgChannels("o1", {channel("c1", "o1")});
        FakeQueryTarget target;
        CacheHydration hydration(database(), target, this);
        // Started without waiting for the owner check: the queue still puts the wipe first.
        database().checkCacheOwner("u2");
        hydration.hydrateChannelList("o1");
        // Used only to wait until the hydration read has come back.
        rowCounts();
        // The wipe for u2 ran before the hydration read, which found no channels and wrote
        // nothing.
        QVERIFY(target.upserts.isEmpty());
    }

    void hydrationYieldsToAnAnswerThatArrivedWhileReading()
    {
        FakeQueryTarget target;
        CacheHydration hydration(database(), target, this);
        database().replaceOrgChannels("o1", {channel("c1", "o1")});
        // Queues the database read for the channel list.
        hydration.hydrateChannelList("o1");
        // The server's answer lands before the database read comes back.
        target.entries.insert(FakeQueryTarget::key("listMyChannels", {{"orgId", "o1"}}), QJsonArray());
        rowCounts(); // its answer comes after the hydration read's
        // The hydration saw the query already successful when its read came back, so it did not
        // overwrite it.
        QVERIFY(target.upserts.isEmpty());
    }
};

// The tests need only the event loop that delivers results, not a GUI.
QTEST_GUILESS_MAIN(TestCacheDatabase)
#include "tst_cache_database.moc"
