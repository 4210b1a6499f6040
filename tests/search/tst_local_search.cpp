// Searching cached messages: substrings inside words and in any script, short queries, mentions by
// name, and an index that follows every write, prune, deletion, wipe and schema upgrade.
#include "../data/CacheFixtures.h"

#include "data/CacheRecords.h"
#include "data/CacheSchema.h"
#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vantu::data;
using namespace vantu::sqlite;
using namespace vantu::data::fixtures;

namespace {

// A user id that message bodies embed as mention markup. Bodies store only the id, so a name
// becomes searchable only once some member record maps this id to a full name.
const QString MAYA = QStringLiteral("5d1c7a4e-2222-4e2b-9a55-0a7c1e0d2f10");

QJsonObject said(const QString &id, const QString &channelId, int second, const QString &body)
{
    QJsonObject record = message(id, channelId, second);
    record.insert("body", body);
    return record;
}

// Returns the message ids of the search rows in result order, so each comparison checks both which
// messages match and their ranking.
QStringList found(SqlConnection &db, const QString &query, const QString &orgId = "o1")
{
    QStringList out;
    for (const QJsonValue &row : LocalSearchIndex::search(db, orgId, query))
        out.append(row.toObject().value("message").toObject().value("id").toString());
    return out;
}

} // namespace

class TestLocalSearch : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves every test function. init numbers a new file each time, so each
    // test starts on an empty database, and replacing m_db closes the previous connection.
    QTemporaryDir m_dir;
    std::unique_ptr<SqlConnection> m_db;
    int m_files = 0;

private slots:
    void init()
    {
        m_db = std::make_unique<SqlConnection>(m_dir.filePath(QString("cache-%1.sqlite").arg(++m_files)));
        // The schema is created before any record is written.
        CacheSchema::upgrade(*m_db);
        CacheRecords::putChannel(*m_db, channel("c1", "o1"), 1);
        // The five o1 messages cover Latin words, Japanese text, an emoji pair, a two-letter word
        // and a braced mention. The single o2 message below also contains "deployment", so queries
        // for o1 show that other organisations are filtered out.
        CacheRecords::putMessages(*m_db, "o1",
                                  {said("m1", "c1", 1, "The deployment finished"),
                                   said("m2", "c1", 2, "今日は会議があります"), said("m3", "c1", 3, "ship it 🚀🚀 now"),
                                   said("m4", "c1", 4, "xy marks the spot"),
                                   said("m5", "c1", 5, "ping @{" + MAYA + "} about the notes")},
                                  1);
        CacheRecords::putMessages(*m_db, "o2", {said("other", "c9", 6, "The deployment elsewhere")}, 1);
    }

    void findsSubstrings_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        // "ploym" sits in the middle of "deployment", so matching is by substring, not by whole
        // word.
        QTest::newRow("inside a word") << "ploym" << QStringList{"m1"};
        QTest::newRow("any case") << "DEPLOY" << QStringList{"m1"};
        QTest::newRow("CJK, indexed") << "会議が" << QStringList{"m2"};
        QTest::newRow("CJK, two characters") << "会議" << QStringList{"m2"};
        // The query crosses a space and reaches into the emoji pair of m3.
        QTest::newRow("emoji, indexed") << "t 🚀" << QStringList{"m3"};
        QTest::newRow("emoji pair, two characters") << "🚀🚀" << QStringList{"m3"};
        QTest::newRow("two letters") << "xy" << QStringList{"m4"};
        // Matches across the word boundary in "ship it".
        QTest::newRow("spaces inside the query") << "ip it" << QStringList{"m3"};
        // The quote is matched literally, and no body contains one, so nothing is found.
        QTest::newRow("quotes are text") << "\"deploy" << QStringList{};
        QTest::newRow("no match") << "absent" << QStringList{};
        QTest::newRow("blank") << "   " << QStringList{};
    }
    void findsSubstrings()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QCOMPARE(found(*m_db, query), ids);
    }

    // Thirty matching messages with ids n00 to n29 at seconds 100 to 129; the two-digit padding
    // keeps the ids aligned. Newest first, the first row is n29 and the last is n10, so the
    // LOCAL_SEARCH_LIMIT rows are the twenty newest.
    void rowsCarryChannelNewestFirstAndLimited()
    {
        QJsonArray many;
        for (int i = 0; i < 30; ++i)
            many.append(said(QString("n%1").arg(i, 2, 10, QChar('0')), "c1", 100 + i, "needle"));
        CacheRecords::putMessages(*m_db, "o1", many, 1);
        const QJsonArray rows = LocalSearchIndex::search(*m_db, "o1", "needle");
        QCOMPARE(rows.size(), LOCAL_SEARCH_LIMIT);
        QCOMPARE(rows.first()["message"]["id"].toString(), QString("n29"));
        QCOMPARE(rows.last()["message"]["id"].toString(), QString("n10"));
        // Each row carries the channel's name and type next to the message, and the message object
        // itself omits org_id.
        QCOMPARE(rows.first()["channel_name"].toString(), QString("c1"));
        QCOMPARE(rows.first()["channel_type"].toString(), QString("public"));
        QVERIFY(!rows.first()["message"].toObject().contains("org_id"));
        // A two-letter query is capped at the same limit.
        QCOMPARE(LocalSearchIndex::search(*m_db, "o1", "ne").size(), LOCAL_SEARCH_LIMIT);
    }

    void mentionsAreFoundByName()
    {
        // Only the id is stored in the body, so the name matches nothing until a member record
        // supplies it.
        QCOMPARE(found(*m_db, "Maya"), QStringList{}); // no name known yet
        QJsonObject member = fixtures::member("mb1", "c1", MAYA);
        member.insert("full_name", "Maya Lindqvist");
        CacheRecords::replaceChannelMembers(*m_db, "o1", "c1", {member});
        // The indexed text replaces the markup with "@" and the full name, as the body_text check
        // below shows, so both a partial name and "@Maya" match.
        QCOMPARE(found(*m_db, "Maya Lind"), QStringList{"m5"});
        QCOMPARE(found(*m_db, "@Maya"), QStringList{"m5"});
        QCOMPARE(LocalSearchIndex::search(*m_db, "o1", "Maya").first()["body_text"].toString(),
                 QString("ping @Maya Lindqvist about the notes"));

        // A later name replaces the earlier one; a message stored now uses it at once.
        member.insert("full_name", "Maya Berg");
        CacheRecords::replaceChannelMembers(*m_db, "o1", "c1", {member});
        // This body uses the bare "@" plus id form without braces and is still resolved to the
        // current name. m5 is re-indexed with the new name too, so it matches "Maya Berg" after m6
        // (newest first) and no longer matches "Lindqvist".
        CacheRecords::putMessages(*m_db, "o1", {said("m6", "c1", 7, "thanks @" + MAYA)}, 1);
        QCOMPARE(found(*m_db, "Maya Berg"), QStringList({"m6", "m5"}));
        QCOMPARE(found(*m_db, "Lindqvist"), QStringList{});
    }

    void organisationMembersNameMentions()
    {
        // An organisation member record also names the mention, with no channel member needed, and
        // the match ignores case.
        CacheRecords::putOrgMembers(*m_db, "o1",
                                    {QJsonObject{{"id", "om1"}, {"user_id", MAYA}, {"full_name", "Maya Lindqvist"}}});
        QCOMPARE(found(*m_db, "lindqvist"), QStringList{"m5"});
    }

    void indexFollowsWrites_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("edited") << 0;
        QTest::newRow("deleted") << 1;
        QTest::newRow("channel removed") << 2;
        QTest::newRow("wiped") << 3;
    }
    // Each case removes m1 from o1's results in its own way. Case 0 rewrites m1 with a higher last
    // argument and a new body, and checks that the new word is found. Case 2 replaces o1's
    // channels with none, and case 3 also empties o2. The checks that follow run for every case.
    void indexFollowsWrites()
    {
        QFETCH(int, change);
        switch (change) {
        case 0:
            CacheRecords::putMessages(*m_db, "o1", {said("m1", "c1", 1, "The rollout finished")}, 2);
            QCOMPARE(found(*m_db, "rollout"), QStringList{"m1"});
            break;
        case 1:
            CacheRecords::deleteCachedMessage(*m_db, "m1");
            break;
        case 2:
            CacheRecords::replaceOrgChannels(*m_db, "o1", {}, 2);
            break;
        case 3:
            CacheRecords::clearAllTables(*m_db);
            QCOMPARE(found(*m_db, "deployment", "o2"), QStringList{});
            break;
        }
        QCOMPARE(found(*m_db, "deployment"), QStringList{});
        QCOMPARE(found(*m_db, "de"), QStringList{});
        // Comparing row counts of the search table and the message table shows that no index entry
        // outlives its message.
        SqlStatement rows = m_db->prepare("SELECT count(*) FROM message_search");
        QVERIFY(rows.next());
        SqlStatement messages = m_db->prepare("SELECT count(*) FROM messages");
        QVERIFY(messages.next());
        QCOMPARE(rows.integer(0), messages.integer(0)); // no stale rows
    }

    // Fills c2 with exactly PRUNE_THRESHOLD messages, oldest first. The trailing "x" keeps
    // "entry10x" from matching inside "entry100x".
    void prunedMessagesAreNoLongerFound()
    {
        QJsonArray many;
        for (int i = 0; i < PRUNE_THRESHOLD; ++i)
            many.append(said(QString("p%1").arg(i), "c2", 1000 + i, QString("entry%1x").arg(i)));
        CacheRecords::putMessages(*m_db, "o1", many, 1);
        // At exactly the threshold, pruning removes nothing.
        QVERIFY(CacheRecords::pruneChannelMessages(*m_db, "c2") == 0);
        CacheRecords::putMessages(*m_db, "o1", {said("p400", "c2", 5000, "entry400x")}, 1);
        // One more message goes over the threshold. The oldest PRUNE_THRESHOLD + 1 - PRUNE_KEEP
        // are removed: p0 through p100 disappear from search while p101 remains.
        QCOMPARE(CacheRecords::pruneChannelMessages(*m_db, "c2"), PRUNE_THRESHOLD + 1 - PRUNE_KEEP);
        QCOMPARE(found(*m_db, "entry0x"), QStringList{});
        QCOMPARE(found(*m_db, "entry100x"), QStringList{});
        QCOMPARE(found(*m_db, "entry101x"), QStringList{"p101"});
    }

    void upgradeIndexesStoredMessages()
    {
        const QString path = m_dir.filePath("old.sqlite");
        {
            // The inner scope closes this connection before the same file is reopened. The file is
            // built with the schema stopped at version 2, then holds one stored message.
            SqlConnection old(path);
            CacheSchema::upgrade(old, 2);
            CacheRecords::putChannel(old, channel("c1", "o1"), 1);
            CacheRecords::putMessages(old, "o1", {said("k1", "c1", 1, "kept from before")}, 1);
        }
        SqlConnection upgraded(path);
        QCOMPARE(CacheSchema::upgrade(upgraded), 2);
        // After the full upgrade, the message stored before it is searchable, including by a
        // two-letter query, and new writes are indexed as well.
        QCOMPARE(found(upgraded, "from bef"), QStringList{"k1"});
        QCOMPARE(found(upgraded, "ke"), QStringList{"k1"});
        CacheRecords::putMessages(upgraded, "o1", {said("k2", "c1", 2, "written after")}, 1);
        QCOMPARE(found(upgraded, "written"), QStringList{"k2"});
    }
};

QTEST_GUILESS_MAIN(TestLocalSearch)
#include "tst_local_search.moc"
