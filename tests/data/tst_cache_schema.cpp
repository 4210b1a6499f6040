// Schema versions: a version-1 file is upgraded in place with its data, and ends up with exactly
// the schema of a new file.
#include "CacheFixtures.h"

#include "data/CacheDatabase.h"
#include "data/CacheDraftRecords.h"
#include "data/CacheOutboxRecords.h"
#include "data/CacheRecords.h"
#include "data/CacheSchema.h"
#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vantu::data;
using namespace vantu::sqlite;
using namespace vantu::data::fixtures;

namespace {

QStringList schemaOf(SqlConnection &db)
{
    QStringList out;
    SqlStatement rows = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    while (rows.next())
        out.append(QStringList{rows.text(0), rows.text(1), rows.text(2), rows.text(3)}.join('|'));
    return out;
}

QStringList freshSchema(const QString &path)
{
    SqlConnection fresh(path);
    CacheSchema::upgrade(fresh);
    return schemaOf(fresh);
}

} // namespace

class TestCacheSchema : public QObject
{
    Q_OBJECT

private slots:
    void versionOneIsUpgradedKeepingData()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("vantu-chat.sqlite");
        {
            SqlConnection old(path);
            // Both the return value and the target argument work in versions. Passing 1 stops the
            // new file at version 1, and 0 is the version the empty file had before the call.
            QCOMPARE(CacheSchema::upgrade(old, 1), 0);
            // The inner scope closes this direct connection before CacheDatabase opens the same
            // file below.
            CacheRecords::putChannel(old, channel("c1", "o1"), 1);
            CacheRecords::markChannelStartReached(old, "c1");
            CacheRecords::putMessages(old, "o1", messages("c1", 3), 1);
            CacheRecords::writeMeta(old, "last_user_id", "u1");
            CacheOutboxRecords::putOutboxEntry(old, outboxEntry("e1", "c1", 1), {{{}, {}, "f", "text/plain", 1, "x"}});
            // Drafts belong to a later version, so reading them from a version-1 file has to throw
            // SqlError.
            QVERIFY_THROWS_EXCEPTION(SqlError, CacheDraftRecords::readOrgDrafts(old, "o1"));
        }

        CacheDatabase database(path);
        Awaited<CacheOpenInfo> opened;
        // The open is asynchronous, and the upgrade happens inside it. QTRY_VERIFY spins the event
        // loop until the callback has filled the result.
        database.open(this, opened.callback());
        QTRY_VERIFY(opened.result);
        QVERIFY(opened.result->ok());
        // foundVersion reports the version the file had before upgrading, not the one it ends
        // with.
        QCOMPARE(opened.result->value().foundVersion, 1);
        Awaited<CacheMessagePage> page;
        database.readMessagePage("c1", 50, std::nullopt, this, page.callback());
        QTRY_VERIFY(page.result);
        // The page comes back newest first, so the fixture messages m0, m1, m2 are listed as m2,
        // m1, m0.
        QCOMPARE(ids(page.result->value().items), QStringList({"m2", "m1", "m0"}));
        // The start-reached mark written in version 1 survives the upgrade.
        QVERIFY(page.result->value().hasReachedStart);
        Awaited<CacheDone> closed;
        // The close is awaited so CacheDatabase has finished with the file before the direct
        // connection below opens it.
        database.close(this, closed.callback());
        QTRY_VERIFY(closed.result);

        SqlConnection upgraded(path);
        QCOMPARE(CacheSchema::version(upgraded), CacheSchema::CURRENT_VERSION);
        QVERIFY(CacheOutboxRecords::readOutboxEntry(upgraded, "e1"));
        // value(0) gives a default-constructed file when the list is empty, so a lost file fails
        // the comparison instead of crashing.
        QCOMPARE(CacheOutboxRecords::readOutboxFiles(upgraded, "e1").value(0).bytes, QByteArray("x"));
        QCOMPARE(CacheRecords::readMeta(upgraded, "last_user_id"), std::optional<QString>("u1"));
        // The drafts table, absent in version 1, now accepts writes.
        CacheDraftRecords::putDraft(upgraded, draft("c1", "o1", "c1", 1));
        QCOMPARE(CacheDraftRecords::readOrgDrafts(upgraded, "o1").size(), 1);

        // The file is compared with a newly created one, so any table, index or trigger whose
        // stored SQL differs from a new install fails here.
        QCOMPARE(schemaOf(upgraded), freshSchema(dir.filePath("fresh.sqlite")));
    }

    void indexedFileKeepsSearchRowsOfUnchangedMessages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("vantu-chat.sqlite");
        {
            SqlConnection old(path);
            // The schema stops at version 3 so that the full upgrade below starts from there, with
            // search rows already written.
            CacheSchema::upgrade(old, 3);
            CacheRecords::putMessages(old, "o1", messages("c1", 3), 1);
        }
        SqlConnection upgraded(path);
        // The full upgrade returns the version it found, 3.
        QCOMPARE(CacheSchema::upgrade(upgraded), 3);
        // SQLite's total_changes() counts the rows changed through this connection since it
        // opened. An unchanged count proves that putMessages wrote nothing, including nothing to
        // the search index.
        const auto totalChanges = [&upgraded] {
            SqlStatement statement = upgraded.prepare("SELECT total_changes()");
            return statement.next() ? statement.integer(0) : -1;
        };
        const qint64 before = totalChanges();
        // The same three messages are written again with 2 as the last argument. They must be
        // skipped, so the count taken before still holds.
        CacheRecords::putMessages(upgraded, "o1", messages("c1", 3), 2);
        QCOMPARE(totalChanges(), before);
        // The search row written before the upgrade still finds m2.
        QCOMPARE(LocalSearchIndex::search(upgraded, "o1", "message m2").size(), 1);

        QJsonObject edited = message("m2", "c1", 2);
        edited.insert("body", "edited after the upgrade");
        // Writing the edited body must remove the old indexed text and index the new text.
        CacheRecords::putMessages(upgraded, "o1", {edited}, 3);
        QCOMPARE(LocalSearchIndex::search(upgraded, "o1", "message m2").size(), 0);
        QCOMPARE(LocalSearchIndex::search(upgraded, "o1", "after the upgrade").size(), 1);

        QCOMPARE(schemaOf(upgraded), freshSchema(dir.filePath("fresh.sqlite")));
    }

    void newerFileIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("vantu-chat.sqlite");
        {
            SqlConnection newer(path);
            CacheSchema::upgrade(newer);
            CacheRecords::writeMeta(newer, "last_user_id", "u1");
            // The version is raised past the current one by writing SQLite's user_version
            // directly. CacheSchema::version reads that value back below.
            newer.exec("PRAGMA user_version = 7");
        }
        CacheDatabase database(path);
        Awaited<QJsonArray> read;
        database.readOrgChannels("o1", this, read.callback());
        QTRY_VERIFY(read.result);
        // The read fails with an error mentioning a newer file, instead of upgrading or clearing
        // it.
        QVERIFY(!read.result->ok());
        QVERIFY(read.result->error().contains("newer"));
        Awaited<CacheDone> closed;
        database.close(this, closed.callback());
        QTRY_VERIFY(closed.result);

        SqlConnection after(path);
        // Both the version and the meta row are unchanged, so the refused open left the file as it
        // was.
        QCOMPARE(CacheSchema::version(after), 7);
        QCOMPARE(CacheRecords::readMeta(after, "last_user_id"), std::optional<QString>("u1"));
    }
};

QTEST_GUILESS_MAIN(TestCacheSchema)
#include "tst_cache_schema.moc"
