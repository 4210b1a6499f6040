// The outbox slice: its three actions and the pending-row selectors of the message list and threads.

#include "data/OutboxSlice.h"

#include <QSignalSpy>
#include <QTest>

using vantu::data::OutboxSlice;

namespace {

// Builds a queued outbox row in org o1 with no attempts and no files. An empty parentId stores a
// JSON null parent, which marks a top-level message. An undefined createdAt leaves the created_at
// key out entirely, so rows without a timestamp can be ordered too.
QJsonObject entry(const QString &id, const QString &channelId, const QJsonValue &createdAt,
                  const QString &parentId = {})
{
    QJsonObject e{
        {"client_msg_id", id},     {"org_id", "o1"},
        {"channel_id", channelId}, {"parent_message_id", parentId.isEmpty() ? QJsonValue() : QJsonValue(parentId)},
        {"body", "text " + id},    {"status", "queued"},
        {"attempts", 0},           {"files", QJsonArray()}};
    if (!createdAt.isUndefined())
        e.insert("created_at", createdAt);
    return e;
}

// Reads client_msg_id from each row in turn, so the order the slice returns can be compared as a
// plain list.
QStringList idsOf(const QJsonArray &rows)
{
    QStringList ids;
    for (const QJsonValue &row : rows)
        ids.append(row.toObject().value("client_msg_id").toString());
    return ids;
}

// Builds the server messages already loaded: each given client id gets a server id in order, e.g.
// {"t1", "r3"} gives m1 for t1 and m2 for r3. A message "other" with a null client_msg_id is
// always appended, so every selector must also skip loaded messages that match no entry.
QJsonArray loadedWith(const QStringList &clientMsgIds)
{
    QJsonArray messages;
    int n = 0;
    for (const QString &id : clientMsgIds)
        messages.append(QJsonObject{{"id", QStringLiteral("m%1").arg(++n)}, {"client_msg_id", id}});
    messages.append(QJsonObject{{"id", "other"}, {"client_msg_id", QJsonValue()}});
    return messages;
}

} // namespace

class OutboxSliceTest : public QObject
{
    Q_OBJECT

private slots:
    void upsertKeepsChannelsOrderedByCreatedAt_data();
    void upsertKeepsChannelsOrderedByCreatedAt();
    void replacingAnEntryKeepsItsPlace();
    void removingTheLastEntryDropsTheChannel();
    void loadedReplacesEverything();
    void pendingRows_data();
    void pendingRows();
};

// Each row upserts its entries one at a time, in the listed order, and names the order expected
// for channel c1.
void OutboxSliceTest::upsertKeepsChannelsOrderedByCreatedAt_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QStringList>("expected");
    const QJsonObject a = entry("a", "c1", "2030-01-01T00:00:01.000Z");
    const QJsonObject b = entry("b", "c1", "2030-01-01T00:00:02.000Z");
    const QJsonObject c = entry("c", "c1", "2030-01-01T00:00:03.000Z");
    QTest::newRow("in order") << QJsonArray{a, b, c} << QStringList{"a", "b", "c"};
    QTest::newRow("out of order") << QJsonArray{c, a, b} << QStringList{"a", "b", "c"};
    // The entry without created_at is expected ahead of every timed one, whatever order it arrived
    // in.
    QTest::newRow("missing created_at sorts first")
        << QJsonArray{b, entry("n", "c1", QJsonValue::Undefined), a} << QStringList{"n", "a", "b"};
    // Equal timestamps: y arrives first and stays first, so the expected ordering is stable.
    QTest::newRow("same time keeps arrival order")
        << QJsonArray{entry("y", "c1", "2030-01-01T00:00:01.000Z"), entry("x", "c1", "2030-01-01T00:00:01.000Z")}
        << QStringList{"y", "x"};
    // Reply r (parent p1) is sorted by time into c1's single list, ahead of b; z is older than
    // both but belongs to c2, so it stays out of c1.
    QTest::newRow("threads share the channel list") << QJsonArray{b, entry("r", "c1", "2030-01-01T00:00:01.500Z", "p1"),
                                                                  entry("z", "c2", "2029-01-01T00:00:00.000Z")}
                                                    << QStringList{"r", "b"};
}

void OutboxSliceTest::upsertKeepsChannelsOrderedByCreatedAt()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QStringList, expected);
    OutboxSlice slice;
    QSignalSpy channelChanged(&slice, &OutboxSlice::channelChanged);
    for (const QJsonValue &e : entries)
        slice.outboxUpserted(e.toObject());
    // The list accessor and the map view must agree, and channelChanged is expected once per
    // upsert, the c2 entry of the last row included.
    QCOMPARE(slice.idsForChannel("c1"), expected);
    QCOMPARE(slice.idsByChannelMap().value("c1").toStringList(), expected);
    QCOMPARE(channelChanged.size(), entries.size());
}

void OutboxSliceTest::replacingAnEntryKeepsItsPlace()
{
    OutboxSlice slice;
    slice.outboxUpserted(entry("a", "c1", "2030-01-01T00:00:01.000Z"));
    slice.outboxUpserted(entry("b", "c1", "2030-01-01T00:00:02.000Z"));
    // The spies start only after the first two upserts, so they count just the replacement: one
    // byIdChanged and no idsByChannelChanged, since a's position does not move.
    QSignalSpy idsChanged(&slice, &OutboxSlice::idsByChannelChanged);
    QSignalSpy byIdChanged(&slice, &OutboxSlice::byIdChanged);
    QJsonObject failed = entry("a", "c1", "2030-01-01T00:00:01.000Z");
    failed.insert("status", "failed");
    failed.insert("last_error", "No");
    slice.outboxUpserted(failed);
    QCOMPARE(slice.idsForChannel("c1"), (QStringList{"a", "b"}));
    QCOMPARE(slice.entry("a")->value("status").toString(), QStringLiteral("failed"));
    QCOMPARE(slice.byIdMap().value("a").toMap().value("last_error").toString(), QStringLiteral("No"));
    QCOMPARE(idsChanged.size(), 0);
    QCOMPARE(byIdChanged.size(), 1);
}

void OutboxSliceTest::removingTheLastEntryDropsTheChannel()
{
    OutboxSlice slice;
    slice.outboxUpserted(entry("a", "c1", "2030-01-01T00:00:01.000Z"));
    slice.outboxUpserted(entry("b", "c2", "2030-01-01T00:00:02.000Z"));
    // Removing c1's only entry is expected to drop the c1 key itself, not leave it mapped to an
    // empty list.
    slice.outboxRemoved("a", "c1");
    QVERIFY(!slice.entry("a"));
    QVERIFY(!slice.idsByChannelMap().contains("c1"));
    QCOMPARE(slice.idsByChannelMap().keys(), QStringList{"c2"});
    // Removing an id the slice does not hold, in a channel it does hold, is expected to emit
    // nothing and leave the one entry in place.
    QSignalSpy changed(&slice, &OutboxSlice::byIdChanged);
    slice.outboxRemoved("unknown", "c2");
    QCOMPARE(changed.size(), 0);
    QCOMPARE(slice.size(), 1);
}

void OutboxSliceTest::loadedReplacesEverything()
{
    OutboxSlice slice;
    slice.outboxUpserted(entry("old", "c9", "2030-01-01T00:00:01.000Z"));
    // The load arrives out of order and is sorted by created_at, while the earlier upserted entry
    // in c9 is discarded together with its channel.
    slice.outboxLoaded({entry("b", "c1", "2030-01-01T00:00:02.000Z"), entry("a", "c1", "2030-01-01T00:00:01.000Z")});
    QVERIFY(!slice.entry("old"));
    QVERIFY(!slice.idsByChannelMap().contains("c9"));
    QCOMPARE(slice.idsForChannel("c1"), (QStringList{"a", "b"}));
    // An empty load clears every entry and every channel.
    slice.outboxLoaded({});
    QCOMPARE(slice.size(), 0);
    QVERIFY(slice.idsByChannelMap().isEmpty());
}

void OutboxSliceTest::pendingRows_data()
{
    QTest::addColumn<QString>("thread"); // empty: the channel's message list
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("list: top-level entries in order") << QString() << QStringList() << QStringList{"t1", "t2"};
    QTest::newRow("list: a loaded message hides its entry") << QString() << QStringList{"t1"} << QStringList{"t2"};
    QTest::newRow("list: replies never show") << QString() << QStringList{"t1", "t2"} << QStringList();
    // p1's replies in time order, r1 at 2 s before r3 at 4 s; r2 belongs to p2.
    QTest::newRow("thread: its own replies only") << "p1" << QStringList() << QStringList{"r1", "r3"};
    QTest::newRow("thread: a loaded reply hides its entry") << "p1" << QStringList{"r3"} << QStringList{"r1"};
    QTest::newRow("thread: another thread") << "p2" << QStringList() << QStringList{"r2"};
    QTest::newRow("thread: none") << "p3" << QStringList() << QStringList();
}

// Shared fixture: c1 holds top-level t1 and t2 (loaded out of order), replies r1 and r3 under p1,
// r2 under p2, and the two uploading entries; x lives in c2 and appears in no expected list.
void OutboxSliceTest::pendingRows()
{
    QFETCH(QString, thread);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, expected);
    // The server holds the messages of entries whose files are uploading: those are never pending.
    QJsonObject uploadingTop = entry("u1", "c1", "2030-01-01T00:00:06.000Z");
    QJsonObject uploadingReply = entry("u2", "c1", "2030-01-01T00:00:07.000Z", "p1");
    uploadingTop.insert("status", "uploading");
    uploadingReply.insert("status", "uploading");
    OutboxSlice slice;
    slice.outboxLoaded({entry("t2", "c1", "2030-01-01T00:00:05.000Z"), entry("t1", "c1", "2030-01-01T00:00:01.000Z"),
                        entry("r1", "c1", "2030-01-01T00:00:02.000Z", "p1"),
                        entry("r2", "c1", "2030-01-01T00:00:03.000Z", "p2"),
                        entry("r3", "c1", "2030-01-01T00:00:04.000Z", "p1"),
                        entry("x", "c2", "2030-01-01T00:00:00.000Z"), uploadingTop, uploadingReply});
    // An empty thread selects the channel's list; otherwise the replies of that parent. Both are
    // filtered against the same page of loaded messages.
    const QJsonArray rows = thread.isEmpty() ? slice.pendingRowsForChannel("c1", loadedWith(loaded))
                                             : slice.pendingRowsForThread("c1", thread, loadedWith(loaded));
    QCOMPARE(idsOf(rows), expected);
}

QTEST_GUILESS_MAIN(OutboxSliceTest)
#include "tst_outbox_slice.moc"
