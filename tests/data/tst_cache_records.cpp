// The table operations of the cache database, run directly on a real SQLite file.
#include "CacheFixtures.h"

#include "data/CacheDraftRecords.h"
#include "data/CacheOutboxRecords.h"
#include "data/CacheRecords.h"
#include "data/CacheSchema.h"
#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vantu::data;
using namespace vantu::sqlite;
using namespace vantu::data::fixtures;

// Calls the record functions directly and synchronously on one connection to a file whose schema
// is upgraded before each test.
class TestCacheRecords : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Recreated in each init, so every test starts on a new file.
    std::unique_ptr<SqlConnection> m_db;

    SqlConnection &db() { return *m_db; }
    // Runs a single-value query, binding arg to ?1 unless arg is a null QString. It returns -1
    // when the query yields no row, so a missing row differs from a stored 0.
    qint64 count(const char *sql, const QString &arg = QString())
    {
        SqlStatement statement = db().prepare(sql);
        if (!arg.isNull())
            statement.bind(1, arg);
        return statement.next() ? statement.integer(0) : -1;
    }
    // A missing channel row yields -1 and therefore false.
    bool storedStartReached(const QString &channelId)
    {
        return count("SELECT has_reached_start FROM channels WHERE id = ?1", channelId) == 1;
    }

private slots:
    void init()
    {
        // If the temporary directory could not be made, every test fails here rather than on a
        // stray path.
        QVERIFY(m_dir.isValid());
        m_db = std::make_unique<SqlConnection>(m_dir.filePath("vantu-chat.sqlite"));
        // Creates the tables before any test runs, including the message_search tables used below.
        CacheSchema::upgrade(*m_db);
    }
    void cleanup()
    {
        // Closed before the file is removed.
        m_db.reset();
        QFile::remove(m_dir.filePath("vantu-chat.sqlite"));
    }

    void removedChannelLosesMessagesAndMembers()
    {
        // The trailing number is stored as cached_at, as storingAgainWritesOnlyWhatChanged checks
        // with cached_at = 2.
        CacheRecords::replaceOrgChannels(db(), "o1", {channel("c1", "o1"), channel("c2", "o1")}, 1);
        CacheRecords::replaceOrgChannels(db(), "o2", {channel("x1", "o2")}, 1);
        CacheRecords::putMessages(db(), "o1", messages("c1", 3), 1);
        CacheRecords::putMessages(db(), "o1", messages("c2", 2, 10), 1);
        CacheRecords::replaceChannelMembers(db(), "o1", "c2", {member("mb1", "c2", "u1")});
        CacheOutboxRecords::putOutboxEntry(db(), outboxEntry("e1", "c2", 1), {});
        CacheDraftRecords::putDraft(db(), draft("c2", "o1", "c2", 1));
        CacheRecords::markChannelStartReached(db(), "c1");

        // c2 is absent from o1's new list. c2, its messages and its members must go, c1 keeps its
        // rows and its start mark, c3 arrives unmarked, and o2's channels are untouched.
        CacheRecords::replaceOrgChannels(db(), "o1", {channel("c1", "o1"), channel("c3", "o1")}, 2);

        QCOMPARE(ids(CacheRecords::readOrgChannels(db(), "o1")).size(), 2);
        QVERIFY(!CacheRecords::readChannel(db(), "c2"));
        QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE channel_id = ?1", "c2"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM members WHERE channel_id = ?1", "c2"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE channel_id = ?1", "c1"), 3);
        QVERIFY(storedStartReached("c1"));
        QVERIFY(!storedStartReached("c3"));
        QVERIFY(CacheRecords::readChannel(db(), "x1"));
        // Outbox entries and drafts of a removed channel stay.
        QVERIFY(CacheOutboxRecords::readOutboxEntry(db(), "e1"));
        QVERIFY(CacheDraftRecords::readDraft(db(), "c2"));
    }

    void replaceOrgChannelsIsAllOrNothing()
    {
        CacheRecords::replaceOrgChannels(db(), "o1", {channel("c1", "o1"), channel("c2", "o1")}, 1);
        CacheRecords::putMessages(db(), "o1", messages("c2", 2), 1);
        // The temporary trigger exists only on this connection. It makes the insert of channel
        // boom fail partway through a replacement that would otherwise remove c2.
        db().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON channels WHEN NEW.id = 'boom'"
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END");

        QVERIFY_THROWS_EXCEPTION(
            SqlError, CacheRecords::replaceOrgChannels(db(), "o1", {channel("c1", "o1"), channel("boom", "o1")}, 2));

        // The removal of c2 and its messages was rolled back with the failed insert.
        QVERIFY(CacheRecords::readChannel(db(), "c2"));
        QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE channel_id = ?1", "c2"), 2);
    }

    void startReachedIsKeptButNotInheritedByNewChannels()
    {
        // A page that reached the start was stored before its channel existed: nothing to mark.
        CacheRecords::putMessages(db(), "o1", messages("c1", 3), 1);
        // The channel does not exist yet, so there is no row to mark.
        CacheRecords::markChannelStartReached(db(), "c1");
        CacheRecords::putChannel(db(), channel("c1", "o1"), 1);
        QVERIFY(!storedStartReached("c1"));
        QVERIFY(!CacheRecords::readMessagePage(db(), "c1", 50, std::nullopt).hasReachedStart);

        CacheRecords::markChannelStartReached(db(), "c1");
        // Updated records from putChannel and replaceOrgChannels must keep a mark that was already
        // set.
        CacheRecords::putChannel(db(), channel("c1", "o1", 99), 2);
        CacheRecords::replaceOrgChannels(db(), "o1", {channel("c1", "o1", 100)}, 3);
        QVERIFY(storedStartReached("c1"));
        QVERIFY(CacheRecords::readMessagePage(db(), "c1", 50, std::nullopt).hasReachedStart);
    }

    // Pruning acts only above 400 messages and then keeps 300. Thread replies count towards the
    // 400: 390 + 11 is pruned, while 390 + 10 is not.
    void pruneKeepsNewest_data()
    {
        QTest::addColumn<int>("topLevel");
        QTest::addColumn<int>("replies");
        QTest::addColumn<int>("expectedLeft");
        QTest::newRow("400 stays") << 400 << 0 << 400;
        QTest::newRow("401 cut to 300") << 401 << 0 << 300;
        QTest::newRow("replies count: 390 + 11") << 390 << 11 << 300;
        QTest::newRow("replies count: 390 + 10") << 390 << 10 << 400;
    }
    void pruneKeepsNewest()
    {
        QFETCH(int, topLevel);
        QFETCH(int, replies);
        QFETCH(int, expectedLeft);
        CacheRecords::putChannel(db(), channel("c1", "o1"), 1);
        CacheRecords::markChannelStartReached(db(), "c1");
        CacheRecords::putMessages(db(), "o1", messages("c1", topLevel), 1);
        QJsonArray threadReplies;
        for (int i = 0; i < replies; ++i)
            threadReplies.append(message("r" + QString::number(i), "c1", 1000 + i, "m0"));
        CacheRecords::putMessages(db(), "o1", threadReplies, 1);
        // Messages in another channel must not be counted or pruned.
        CacheRecords::putMessages(db(), "o1", messages("other", 5, 0, "x"), 1);

        CacheRecords::pruneChannelMessages(db(), "c1");

        QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE channel_id = ?1", "c1"), expectedLeft);
        QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE channel_id = ?1", "other"), 5);
        const int total = topLevel + replies;
        if (expectedLeft < total) {
            // The newest 300 by created_at stay; the oldest remaining page still reports the start.
            QVERIFY(CacheRecords::readThreadReplies(db(), "m0").size() == replies);
            // The oldest survivor is the message at index total - 300. For 401 top-level messages
            // that is 401 - 300 = 101, so m101 stays and m100 is gone; 390 + 11 also gives 101.
            const int oldestKept = total - 300;
            QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE id = ?1", "m" + QString::number(oldestKept)), 1);
            QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE id = ?1", "m" + QString::number(oldestKept - 1)), 0);
            // The cursor at message oldestKept + 50 leaves exactly 50 older messages. The channel
            // was marked and nothing older remains, so the page reports the start even though it
            // is full.
            const CacheMessagePage oldest = CacheRecords::readMessagePage(db(), "c1", 50, timeAt(oldestKept + 50));
            QCOMPARE(oldest.items.size(), 50);
            QVERIFY(oldest.hasReachedStart);
        }
    }

    // Each row replaces m1 in a re-stored page. Identical data writes nothing, a reaction rewrites
    // only the message row, an edited body changes what search finds, and a new creation time
    // changes the order.
    void storingAgainWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<QJsonObject>("again");
        QTest::addColumn<int>("rowsWritten"); // -1: not counted
        QTest::addColumn<QString>("findsM1");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<QStringList>("newestFirst"); // by "message m"
        QJsonObject reacted = message("m1", "c1", 1);
        reacted.insert("reactions", QJsonArray{QJsonObject{{"emoji", "x"}, {"count", 1}}});
        QJsonObject edited = message("m1", "c1", 1);
        edited.insert("body", "rewritten words");
        QJsonObject moved = message("m1", "c1", 1);
        moved.insert("created_at", timeAt(50));
        const QStringList inOrder{"m2", "m1", "m0"};
        QTest::newRow("identical") << message("m1", "c1", 1) << 0 << "message m1" << QString() << inOrder;
        QTest::newRow("reaction only: the row, not its search entry")
            << reacted << 1 << "message m1" << QString() << inOrder;
        QTest::newRow("body edited") << edited << -1 << "rewritten"
                                     << "message m1" << QStringList({"m2", "m0"});
        QTest::newRow("time changed") << moved << -1 << "message m1" << QString() << QStringList({"m1", "m2", "m0"});
    }
    void storingAgainWritesOnlyWhatChanged()
    {
        QFETCH(QJsonObject, again);
        QFETCH(int, rowsWritten);
        QFETCH(QString, findsM1);
        QFETCH(QString, lost);
        QFETCH(QStringList, newestFirst);
        const auto idsFound = [this](const QString &query) {
            QStringList out;
            for (const QJsonValue &row : LocalSearchIndex::search(db(), "o1", query))
                out.append(row["message"]["id"].toString());
            return out;
        };
        CacheRecords::putMessages(db(), "o1", messages("c1", 3), 1);
        // total_changes() counts rows changed on this connection since it opened, so the
        // difference measures only the second putMessages.
        const qint64 before = count("SELECT total_changes()");

        QJsonArray page = messages("c1", 3);
        page.replace(1, again);
        CacheRecords::putMessages(db(), "o1", page, 2);

        if (rowsWritten >= 0)
            QCOMPARE(count("SELECT total_changes()") - before, rowsWritten);
        // Rewritten rows take cached_at 2. Nothing does when the data is identical; otherwise
        // exactly m1 does.
        QCOMPARE(count("SELECT count(*) FROM messages WHERE cached_at = 2"), rowsWritten == 0 ? 0 : 1);
        QCOMPARE(idsFound(findsM1), QStringList{"m1"});
        if (!lost.isEmpty())
            QCOMPARE(idsFound(lost), QStringList{});
        // One search entry per message, none left behind; the newest first.
        QCOMPARE(count("SELECT count(*) FROM message_search"), 3);
        QCOMPARE(count("SELECT count(*) FROM message_search_keys"), 3);
        QCOMPARE(idsFound("message m"), newestFirst);
    }

    void pageBeforeIsExcludedAndRepliesSkipped()
    {
        CacheRecords::putChannel(db(), channel("c1", "o1"), 1);
        CacheRecords::putMessages(db(), "o1", messages("c1", 10), 1);
        CacheRecords::putMessages(db(), "o1", {message("r1", "c1", 4, "m1")}, 1);

        // The cursor excludes m5 and later, the limit of 3 leaves m4 to m2, and reply r1 never
        // appears in a channel page.
        const CacheMessagePage page = CacheRecords::readMessagePage(db(), "c1", 3, timeAt(5));
        QCOMPARE(ids(page.items), QStringList({"m4", "m3", "m2"}));
        const CacheMessagePage newest = CacheRecords::readMessagePage(db(), "c1", 2, std::nullopt);
        QCOMPARE(ids(newest.items), QStringList({"m9", "m8"}));
        // Same created_at: the larger id first, whatever the order of storing.
        CacheRecords::putMessages(db(), "o1",
                                  {message("t2", "c1", 20), message("t1", "c1", 20), message("t3", "c1", 20)}, 1);
        QCOMPARE(ids(CacheRecords::readMessagePage(db(), "c1", 3, std::nullopt).items),
                 QStringList({"t3", "t2", "t1"}));
    }

    // Start is reported only when the channel row exists and is marked, and no more than the limit
    // of messages are older than the cursor.
    void hasReachedStartRule_data()
    {
        QTest::addColumn<bool>("channelStored");
        QTest::addColumn<bool>("startReached");
        QTest::addColumn<int>("olderThanCursor");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("expected");
        QTest::newRow("reached, more than the limit") << true << true << 6 << 5 << false;
        QTest::newRow("reached, exactly the limit") << true << true << 5 << 5 << true;
        QTest::newRow("reached, fewer") << true << true << 2 << 5 << true;
        QTest::newRow("reached, none left") << true << true << 0 << 5 << true;
        QTest::newRow("not reached, fewer") << true << false << 2 << 5 << false;
        QTest::newRow("no channel record") << false << true << 2 << 5 << false;
    }
    void hasReachedStartRule()
    {
        QFETCH(bool, channelStored);
        QFETCH(bool, startReached);
        QFETCH(int, olderThanCursor);
        QFETCH(int, limit);
        QFETCH(bool, expected);
        if (channelStored)
            CacheRecords::putChannel(db(), channel("c1", "o1"), 1);
        if (startReached)
            CacheRecords::markChannelStartReached(db(), "c1");
        // olderThanCursor + 3 messages leave 3 at or after the cursor, so exactly olderThanCursor
        // are older. For example, 6 older with a limit of 5 gives 5 items, one left over, and
        // false.
        CacheRecords::putMessages(db(), "o1", messages("c1", olderThanCursor + 3), 1);
        // Replies never count towards the limit.
        CacheRecords::putMessages(db(), "o1", {message("r1", "c1", 0, "m0")}, 1);

        const CacheMessagePage page = CacheRecords::readMessagePage(db(), "c1", limit, timeAt(olderThanCursor));
        QCOMPARE(page.items.size(), std::min(olderThanCursor, limit));
        QCOMPARE(page.hasReachedStart, expected);
    }

    // Fields the store adds itself must not come back in read records. A has_reached_start in the
    // input must not mark the channel, and the org_id column comes from the argument, not the
    // record.
    void addedFieldsAreRemovedOnRead()
    {
        QJsonObject c = channel("c1", "o1");
        c.insert("cached_at", 5);
        c.insert("has_reached_start", true);
        QJsonObject m = message("m1", "c1", 1);
        m.insert("org_id", "o9");
        QJsonObject mb = member("mb1", "c1", "u1");
        mb.insert("org_id", "o9");
        CacheRecords::putChannel(db(), c, 1);
        CacheRecords::putMessages(db(), "o1", {m}, 1);
        CacheRecords::replaceChannelMembers(db(), "o1", "c1", {mb});

        QCOMPARE(*CacheRecords::readChannel(db(), "c1"), channel("c1", "o1"));
        QVERIFY(!storedStartReached("c1"));
        QCOMPARE(CacheRecords::readMessagePage(db(), "c1", 5, std::nullopt).items,
                 QJsonArray({message("m1", "c1", 1)}));
        QCOMPARE(CacheRecords::readChannelMembers(db(), "c1"), QJsonArray({member("mb1", "c1", "u1")}));
        QCOMPARE(count("SELECT COUNT(*) FROM messages WHERE org_id = ?1", "o1"), 1);
    }

    void orgChannelsNewestActivityFirst()
    {
        CacheRecords::replaceOrgChannels(
            db(), "o1", {channel("old", "o1", 10), channel("quiet", "o1", std::nullopt, 50), channel("new", "o1", 90)},
            1);
        // quiet has no value in the third position but 50 in the fourth, and it is expected
        // between the channels given 90 and 10.
        QCOMPARE(ids(CacheRecords::readOrgChannels(db(), "o1")), QStringList({"new", "quiet", "old"}));
    }

    void replaceChannelMembersReplacesOnlyThatChannel()
    {
        CacheRecords::replaceChannelMembers(db(), "o1", "c1", {member("a", "c1", "u1"), member("b", "c1", "u2")});
        CacheRecords::replaceChannelMembers(db(), "o1", "c2", {member("z", "c2", "u1")});
        // Replacing c1 drops a, keeps b and adds c; c2's members are untouched.
        CacheRecords::replaceChannelMembers(db(), "o1", "c1", {member("b", "c1", "u2"), member("c", "c1", "u3")});
        QCOMPARE(ids(CacheRecords::readChannelMembers(db(), "c1")), QStringList({"b", "c"}));
        QCOMPARE(ids(CacheRecords::readChannelMembers(db(), "c2")), QStringList({"z"}));
    }

    void orgList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expectedSize");
        // An absent, non-JSON or non-array orgs value reads as an empty list; only a JSON array
        // yields entries.
        QTest::newRow("missing") << QString() << 0;
        QTest::newRow("not JSON") << "{oops" << 0;
        QTest::newRow("not a list") << "{\"id\":\"o1\"}" << 0;
        QTest::newRow("a list") << "[{\"id\":\"o1\"},{\"id\":\"o2\"}]" << 2;
    }
    void orgList()
    {
        QFETCH(QString, stored);
        QFETCH(int, expectedSize);
        // A null string means no orgs row is written at all.
        if (!stored.isNull())
            CacheRecords::writeMeta(db(), "orgs", stored);
        QCOMPARE(CacheRecords::readOrgList(db()).size(), expectedSize);
    }

    void unreadableRowIsSkipped()
    {
        CacheRecords::putChannel(db(), channel("c1", "o1"), 1);
        CacheRecords::putMessages(db(), "o1", messages("c1", 3), 1);
        // Corrupts the stored JSON of m1 directly. The read is expected to skip that row rather
        // than fail.
        db().prepare("UPDATE messages SET record = '{broken' WHERE id = 'm1'").run();
        QCOMPARE(ids(CacheRecords::readMessagePage(db(), "c1", 10, std::nullopt).items), QStringList({"m2", "m0"}));
        // The server's record replaces the damaged one.
        CacheRecords::putMessages(db(), "o1", messages("c1", 3), 2);
        QCOMPARE(ids(CacheRecords::readMessagePage(db(), "c1", 10, std::nullopt).items),
                 QStringList({"m2", "m1", "m0"}));
    }

    void outboxEntriesWithFiles()
    {
        // The explicit length keeps the embedded zero byte, so all 9 bytes must round-trip.
        const QByteArray bytes("\x00\x01binary\xff", 9);
        CacheOutboxRecords::putOutboxEntry(db(), outboxEntry("b", "c1", 2),
                                           {{QString(), QString(), "a.bin", "application/octet-stream", 9, bytes},
                                            {QString(), QString(), "empty.txt", QString(), 0, QByteArray()}});
        CacheOutboxRecords::putOutboxEntry(db(), outboxEntry("a", "c1", 1, "sending"), {});
        CacheOutboxRecords::putOutboxEntry(db(), outboxEntry("c", "c2", 3, "sending"), {});

        // Order follows the third outboxEntry argument (1, 2, 3), not the insertion order b, a, c.
        QCOMPARE(ids(CacheOutboxRecords::readOutboxEntries(db()), "client_msg_id"), QStringList({"a", "b", "c"}));
        const QList<CacheOutboxFile> files = CacheOutboxRecords::readOutboxFiles(db(), "b");
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].bytes, bytes);
        QCOMPARE(files[0].size, 9);
        QCOMPARE(files[1].bytes, QByteArray());
        // A file stored with a null MIME type reads back as an empty string.
        QCOMPARE(files[1].mimeType, QString(""));

        // a and c were stored as sending; both return to queued, so all three end up queued.
        QCOMPARE(CacheOutboxRecords::requeueSendingOutboxEntries(db()), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM outbox WHERE status = ?1", "queued"), 3);

        const auto failed =
            CacheOutboxRecords::setOutboxEntryStatus(db(), "a", "failed", 2, QString("Request failed (400)"));
        QCOMPARE(failed->value("status").toString(), "failed");
        QCOMPARE(failed->value("attempts").toInt(), 2);
        QCOMPARE(failed->value("last_error").toString(), "Request failed (400)");
        // Setting queued drops last_error even when one is passed.
        const auto queued = CacheOutboxRecords::setOutboxEntryStatus(db(), "a", "queued", 2, QString("stale"));
        QVERIFY(!queued->contains("last_error"));
        // An unknown id yields an empty result instead of an error.
        QVERIFY(!CacheOutboxRecords::setOutboxEntryStatus(db(), "missing", "queued", 1, std::nullopt));

        const auto removed = CacheOutboxRecords::deleteOutboxEntry(db(), "b");
        QCOMPARE(removed->value("channel_id").toString(), "c1");
        // Deleting the entry also removes its files.
        QCOMPARE(count("SELECT COUNT(*) FROM outboxFiles"), 0);
        QVERIFY(!CacheOutboxRecords::deleteOutboxEntry(db(), "b"));
    }

    void outboxRejectsIncompleteEntries_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        // An empty client id or an unknown status must raise SqlError and store nothing.
        QTest::newRow("no id") << "client_msg_id" << QJsonValue("");
        QTest::newRow("unknown status") << "status" << QJsonValue("lost");
    }
    void outboxRejectsIncompleteEntries()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QJsonObject entry = outboxEntry("e1", "c1", 1);
        entry.insert(field, value);
        QVERIFY_THROWS_EXCEPTION(SqlError, CacheOutboxRecords::putOutboxEntry(db(), entry, {}));
        QCOMPARE(count("SELECT COUNT(*) FROM outbox"), 0);
    }

    void draftsNewestFirst()
    {
        CacheDraftRecords::putDraft(db(), draft("c1", "o1", "c1", 5));
        CacheDraftRecords::putDraft(db(), draft("thread:m1", "o1", "c1", 9));
        CacheDraftRecords::putDraft(db(), draft("c9", "o2", "c9", 7));
        // Ordered by the last draft argument, larger first (9 before 5); o2's draft is excluded.
        QCOMPARE(ids(CacheDraftRecords::readOrgDrafts(db(), "o1")), QStringList({"thread:m1", "c1"}));
        CacheDraftRecords::deleteDraft(db(), "thread:m1");
        QCOMPARE(ids(CacheDraftRecords::readOrgDrafts(db(), "o1")), QStringList({"c1"}));
        QCOMPARE(CacheDraftRecords::readDraft(db(), "c1")->value("body").toString(), "draft");
    }
};

QTEST_GUILESS_MAIN(TestCacheRecords)
#include "tst_cache_records.moc"
