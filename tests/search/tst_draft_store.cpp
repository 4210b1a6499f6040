// The draft store on a real cache database: trimmed saves, empty text deleting, thread drafts,
// the newest-first list, change notices only after successful writes, and failures swallowed.
#include "data/CacheDatabase.h"
#include "data/DraftStore.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu::data;

namespace {

// Answers arrive through the callback of load. An unset optional tells "not answered yet" apart
// from an answered empty draft. If nothing arrives before the default qWaitFor timeout, the marker
// "<no answer>" is returned so the comparison fails visibly.
QString loaded(DraftStore &store, const QString &channelId, const QString &parentId = QString())
{
    std::optional<QString> body;
    store.load(channelId, parentId, nullptr, [&body](const QString &text) { body = text; });
    if (!QTest::qWaitFor([&body] { return body.has_value(); }))
        return QStringLiteral("<no answer>");
    return *body;
}

// Waits for list the same way. A list that never arrives comes back as an empty array.
QJsonArray listed(DraftStore &store, const QString &orgId)
{
    std::optional<QJsonArray> drafts;
    store.list(orgId, nullptr, [&drafts](const QJsonArray &list) { drafts = list; });
    if (!QTest::qWaitFor([&drafts] { return drafts.has_value(); }))
        return {};
    return *drafts;
}

} // namespace

class TestDraftStore : public QObject
{
    Q_OBJECT

private slots:
    void savesLoadsListsAndDeletes()
    {
        QTemporaryDir dir;
        CacheDatabase database(dir.filePath("cache.sqlite"));
        DraftStore store(database);
        int second = 0;
        // Each save is stamped with the clock's current second, which is bumped before each later
        // save. The thread reply saved at second 1 therefore lists with updated_at ending in
        // 09:00:01.000Z and sorts ahead of the channel draft saved at second 0.
        store.setClock([&second] { return QDateTime(QDate(2026, 3, 1), QTime(9, 0, second), Qt::UTC); });
        QSignalSpy changed(&store, &DraftStore::changed);

        // The surrounding spaces and the newline are trimmed away. Waiting for the notice first
        // means the write has finished before the load reads it.
        store.save("o1", "c1", {}, "  hello there \n");
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(loaded(store, "c1"), QString("hello there"));
        second = 1;
        store.save("o1", "c1", "p1", "a reply");
        second = 2;
        store.save("o2", "c2", {}, "elsewhere");
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(loaded(store, "c1", "p1"), QString("a reply"));
        // A channel with no draft still answers, with an empty string rather than the "<no
        // answer>" marker.
        QCOMPARE(loaded(store, "c9"), QString());

        // Only o1's two drafts are listed, newest first. A thread draft's id is "thread:" followed
        // by its parent message id.
        const QJsonArray drafts = listed(store, "o1");
        QCOMPARE(drafts.size(), 2);
        const QJsonObject reply = drafts.at(0).toObject();
        QCOMPARE(reply.value("id").toString(), QString("thread:p1"));
        QCOMPARE(reply.value("channel_id").toString(), QString("c1"));
        QCOMPARE(reply.value("parent_message_id").toString(), QString("p1"));
        QCOMPARE(reply.value("updated_at").toString(), QString("2026-03-01T09:00:01.000Z"));
        // A channel draft carries a JSON null parent, not an empty string.
        QVERIFY(drafts.at(1).toObject().value("parent_message_id").isNull());

        // Whitespace-only text deletes the draft and still counts as a change.
        store.save("o1", "c1", {}, "   ");
        QTRY_COMPARE(changed.size(), 4);
        QCOMPARE(loaded(store, "c1"), QString());
        store.discard("c1", "p1");
        QTRY_COMPARE(changed.size(), 5);
        // With both o1 drafts gone its list is empty, while o2's draft is untouched.
        QCOMPARE(listed(store, "o1"), QJsonArray());
        QCOMPARE(listed(store, "o2").size(), 1);
    }

    void failuresAreSwallowed()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the database cannot open.
        QVERIFY(QDir(dir.path()).mkdir("cache.sqlite"));
        CacheDatabase database(dir.filePath("cache.sqlite"));
        DraftStore store(database);
        QSignalSpy changed(&store, &DraftStore::changed);
        std::optional<bool> stored;
        // This save passes a context object and a completion callback that reports whether the
        // write succeeded.
        store.save("o1", "c1", {}, "text", this, [&stored](bool ok) { stored = ok; });
        QTRY_VERIFY(stored.has_value());
        QCOMPARE(*stored, false);
        QCOMPARE(changed.size(), 0); // no notice after a failed write
        QCOMPARE(loaded(store, "c1"), QString());
        QCOMPARE(listed(store, "o1"), QJsonArray());
        store.discard("c1");
        QTRY_COMPARE(changed.size(), 1); // a discard notifies whatever happened
    }
};

QTEST_GUILESS_MAIN(TestDraftStore)
#include "tst_draft_store.moc"
