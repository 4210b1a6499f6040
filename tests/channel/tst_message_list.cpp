/*
 * Tests the pure layout step that turns a ListInput of JSON message records and pending entries
 * into ListRow values, and the MessageListModel that holds those rows. The helpers build minimal
 * records with ids, authors and UTC times, and reduce the resulting rows to their kinds, compact
 * flags or keys, so each data table compares against a short list. The layout tests cover
 * grouping, day separators, the new-messages divider, pending rows, the header row and malformed
 * input, and a separate table covers the scroll decision. The model tests feed successive
 * ListInputs into one model and check that each step comes out as row-level signals and per-record
 * descriptions, never a reset or a second full layout.
 */
#include "channel/MessageListLayout.h"
#include "channel/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace vantu::channel;

namespace {
// The user id set as currentUserId wherever a test needs rows to count as the user's own; OTHER is
// the author of every history() message.
const QString ME = QStringLiteral("u-me");
const QString OTHER = QStringLiteral("u-other");

// A local wall-clock time on a fixed day, as the server writes it (UTC).
QString at(const QString &localTime, int dayOffset = 0)
{
    // Built in local time and then converted, so the day boundaries the layout sees are local:
    // "23:58" on day 0 and "00:01" on day 1 fall on different local days in any time zone.
    const QDateTime local(QDate(2026, 3, 10).addDays(dayOffset),
                          QTime::fromString(localTime, QStringLiteral("HH:mm:ss.zzz")));
    // Milliseconds are kept so the 299999 ms grouping case stays distinct from the 300000 ms one.
    return local.toUTC().toString(Qt::ISODateWithMs);
}

// The body is derived from the id, so two records with different ids never compare equal.
QJsonObject message(const QString &id, const QString &author, const QString &createdAt)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("author_id"), author},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("body"), QStringLiteral("text ") + id}};
}

// Has no id or author, only the client id that a server echo later carries back, a time and a
// status.
QJsonObject pendingEntry(const QString &clientId, const QString &createdAt)
{
    return {{QStringLiteral("client_msg_id"), clientId},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("status"), QStringLiteral("queued")}};
}

// n messages by one author a minute apart, oldest first, ids m<first>…
QJsonArray history(int first, int n)
{
    // Ids are zero-padded to three digits, so history(50, 50) yields m050 through m099, at 08:50
    // through 09:39 local time.
    QJsonArray out;
    for (int i = first; i < first + n; ++i)
        out.append(
            message(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), OTHER,
                    QDateTime(QDate(2026, 3, 10), QTime(8, 0)).addSecs(60 * i).toUTC().toString(Qt::ISODateWithMs)));
    return out;
}

// Every row kind in order, headers and separators included.
QList<RowKind> kinds(const QList<ListRow> &rows)
{
    QList<RowKind> out;
    for (const ListRow &row : rows)
        out << row.kind;
    return out;
}

// Keeps only message and pending rows, so headers and separators cannot shift the expected flag
// lists.
QList<bool> compactOfMessages(const QList<ListRow> &rows)
{
    QList<bool> out;
    for (const ListRow &row : rows)
        if (row.kind == RowKind::Message || row.kind == RowKind::Pending)
            out << row.compact;
    return out;
}

// Row keys such as "message:m050", used to check that rows surviving an update keep their relative
// order.
QStringList keys(const MessageListModel &model)
{
    QStringList out;
    for (const ListRow &row : model.rows())
        out << row.key;
    return out;
}
} // namespace

class MessageListTests : public QObject
{
    Q_OBJECT
private slots:
    // A message is expected to be compact only when the same author wrote the one before it less
    // than 300000 ms earlier on the same local day; exactly 300000 ms already starts a new group.
    void grouping_data()
    {
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QList<bool>>("compact");
        QTest::addColumn<int>("daySeparators");

        QTest::newRow("4 min then 6 min")
            << QStringList{ME, ME, ME} << QStringList{at("10:00:00.000"), at("10:04:00.000"), at("10:10:00.000")}
            << QList<bool>{false, true, false} << 1;
        QTest::newRow("exactly 300000 ms") << QStringList{ME, ME} << QStringList{at("10:00:00.000"), at("10:05:00.000")}
                                           << QList<bool>{false, false} << 1;
        QTest::newRow("299999 ms") << QStringList{ME, ME} << QStringList{at("10:00:00.000"), at("10:04:59.999")}
                                   << QList<bool>{false, true} << 1;
        QTest::newRow("another author") << QStringList{ME, OTHER} << QStringList{at("10:00:00.000"), at("10:01:00.000")}
                                        << QList<bool>{false, false} << 1;
        // Only three minutes apart, yet the local day changes, so the second message is not
        // compact and there are two separators.
        QTest::newRow("across midnight") << QStringList{ME, ME}
                                         << QStringList{at("23:58:00.000"), at("00:01:00.000", 1)}
                                         << QList<bool>{false, false} << 2;
    }
    void grouping()
    {
        QFETCH(QStringList, authors);
        QFETCH(QStringList, times);
        QFETCH(QList<bool>, compact);
        QFETCH(int, daySeparators);
        ListInput input;
        // With the start of history reached, the first row must be HistoryStart and not the
        // older-history sentinel.
        input.hasReachedStart = true;
        for (int i = 0; i < authors.size(); ++i)
            input.messages.append(message(QString::number(i), authors.at(i), times.at(i)));
        const QList<ListRow> rows = layoutRows(input);
        QCOMPARE(compactOfMessages(rows), compact);
        QCOMPARE(kinds(rows).count(RowKind::DaySeparator), daySeparators);
        QCOMPARE(rows.first().kind, RowKind::HistoryStart);
    }

    void dayLabelIsEnglishWeekdayMonthDay()
    {
        QCOMPARE(dayLabel(at("09:00:00.000")), QStringLiteral("Tuesday, March 10"));
    }

    // The divider index is loaded minus unread when unread is between 1 and loaded, for example 50
    // - 3 = 47. It is -1 when nothing is unread, when nothing is loaded, or when more are unread
    // than are loaded, since the first unread message is then not in the list.
    void divider_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("index");
        QTest::newRow("3 of 50") << 50 << 3 << 47;
        QTest::newRow("80 of 50") << 50 << 80 << -1;
        QTest::newRow("none") << 50 << 0 << -1;
        QTest::newRow("all") << 50 << 50 << 0;
        QTest::newRow("nothing loaded") << 0 << 2 << -1;
    }
    void divider()
    {
        QFETCH(int, loaded);
        QFETCH(int, unread);
        QFETCH(int, index);
        QCOMPARE(newMessagesDividerIndex(loaded, unread), index);

        ListInput input;
        input.messages = history(0, loaded);
        input.unreadAtOpen = unread;
        const QList<ListRow> rows = layoutRows(input);
        // This lambda-result variable hides the at() helper for the rest of this function.
        const auto at = std::find_if(rows.begin(), rows.end(),
                                     [](const ListRow &row) { return row.kind == RowKind::NewMessagesDivider; });
        if (index < 0) {
            QVERIFY(at == rows.end());
            return;
        }
        QVERIFY(at != rows.end());
        // The divider stands right before the message at that index.
        QCOMPARE((at + 1)->record, input.messages.at(index).toObject());
    }

    // Pending rows are grouped like messages: the first one is compact only after the user's own
    // message, and here every pending time is one minute after the row before it.
    void pendingRows_data()
    {
        QTest::addColumn<QString>("lastAuthor");
        QTest::addColumn<QList<bool>>("compact");
        QTest::newRow("after own message") << ME << QList<bool>{false, true, true};
        // Later pending rows always follow one of the user's own.
        QTest::newRow("after someone else's") << OTHER << QList<bool>{false, false, true};
    }
    void pendingRows()
    {
        QFETCH(QString, lastAuthor);
        QFETCH(QList<bool>, compact);
        ListInput input;
        // Pending rows are treated as the current user's, so their author is compared with this
        // id.
        input.currentUserId = ME;
        input.hasReachedStart = true;
        input.messages = {message(QStringLiteral("a"), lastAuthor, at("10:00:00.000"))};
        input.pending = {pendingEntry(QStringLiteral("c1"), at("10:01:00.000")),
                         pendingEntry(QStringLiteral("c2"), at("10:02:00.000"))};
        const QList<ListRow> rows = layoutRows(input);
        // Pending rows come after all loaded messages.
        QCOMPARE(rows.last().kind, RowKind::Pending);
        QCOMPARE(compactOfMessages(rows), compact);
    }

    // The head of the list is HistoryStart once the start is reached and OlderSentinel otherwise;
    // an empty list shows EmptyState, still preceded by the sentinel while the start is unknown.
    void historyHeader_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("reachedStart");
        QTest::addColumn<QList<RowKind>>("head");
        QTest::newRow("start reached") << 1 << true << QList<RowKind>{RowKind::HistoryStart, RowKind::DaySeparator};
        QTest::newRow("more history") << 1 << false << QList<RowKind>{RowKind::OlderSentinel, RowKind::DaySeparator};
        QTest::newRow("empty") << 0 << true << QList<RowKind>{RowKind::EmptyState};
        QTest::newRow("empty, start unknown")
            << 0 << false << QList<RowKind>{RowKind::OlderSentinel, RowKind::EmptyState};
    }
    void historyHeader()
    {
        QFETCH(int, loaded);
        QFETCH(bool, reachedStart);
        QFETCH(QList<RowKind>, head);
        ListInput input;
        input.messages = history(0, loaded);
        input.hasReachedStart = reachedStart;
        // Only the leading rows are compared, as many as the expected head holds.
        QCOMPARE(kinds(layoutRows(input)).mid(0, head.size()), head);
    }

    void malformedMessagesAreDropped()
    {
        ListInput input;
        input.hasReachedStart = true;
        // Mixes a valid record with one that has no id, author or time, a repeated "a", a plain
        // string and a record with an unparsable time.
        input.messages = {message(QStringLiteral("a"), ME, at("10:00:00.000")),
                          QJsonObject{{QStringLiteral("body"), 1}},
                          message(QStringLiteral("a"), ME, at("10:00:00.000")), QStringLiteral("not a record"),
                          message(QStringLiteral("b"), ME, QStringLiteral("not a time"))};
        const QList<ListRow> rows = layoutRows(input);
        // Of the five entries only two become message rows, and the expected kinds put a second
        // day separator between them.
        QCOMPARE(kinds(rows), (QList<RowKind>{RowKind::HistoryStart, RowKind::DaySeparator, RowKind::Message,
                                              RowKind::DaySeparator, RowKind::Message}));
    }

    // Before the first data is handled, the view centres a drawn divider or otherwise goes to the
    // end, unless a highlighted message was loaded. After that it follows only when less than 120
    // px from the bottom, when the newest message is the user's own, or when something is pending.
    void scrolling_data()
    {
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("firstHandled");
        QTest::addColumn<bool>("highlightLoaded");
        QTest::addColumn<bool>("divider");
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("newestIsOwn");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<ScrollAction>("action");
        QTest::newRow("no data") << false << false << false << true << 0.0 << false << false << ScrollAction::None;
        QTest::newRow("first: divider") << true << false << false << true << 0.0 << false << false
                                        << ScrollAction::CentreDivider;
        QTest::newRow("first: bottom") << true << false << false << false << 900.0 << false << false
                                       << ScrollAction::ToEnd;
        QTest::newRow("first: highlight")
            << true << false << true << true << 0.0 << false << false << ScrollAction::None;
        QTest::newRow("near bottom") << true << true << false << false << 119.0 << false << false
                                     << ScrollAction::ToEnd;
        QTest::newRow("120 px up") << true << true << false << false << 120.0 << false << false << ScrollAction::None;
        QTest::newRow("500 px up, someone else")
            << true << true << false << false << 500.0 << false << false << ScrollAction::None;
        QTest::newRow("500 px up, own") << true << true << false << false << 500.0 << true << false
                                        << ScrollAction::ToEnd;
        QTest::newRow("500 px up, pending")
            << true << true << false << false << 500.0 << false << true << ScrollAction::ToEnd;
    }
    void scrolling()
    {
        QFETCH(bool, hasData);
        QFETCH(bool, firstHandled);
        QFETCH(bool, highlightLoaded);
        QFETCH(bool, divider);
        QFETCH(double, distance);
        QFETCH(bool, newestIsOwn);
        QFETCH(bool, pending);
        QFETCH(ScrollAction, action);
        ScrollSituation situation;
        situation.hasData = hasData;
        situation.firstDataHandled = firstHandled;
        situation.highlightLoaded = highlightLoaded;
        situation.dividerDrawn = divider;
        situation.distanceFromBottom = distance;
        situation.newestIsOwn = newestIsOwn;
        situation.hasPending = pending;
        QCOMPARE(scrollAfterChange(situation), action);
    }

    // Every change arrives as row-level signals, never a reset; rows that stay keep their
    // place relative to each other.
    void modelUpdatesRowByRow()
    {
        MessageListModel model;
        // Reports any inconsistency between the model's signals and its contents as a QtTest
        // failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);

        ListInput input;
        input.currentUserId = ME;
        // Loads m050 to m099. With 3 unread, the divider goes before index 50 - 3 = 47, which is
        // m097.
        input.messages = history(50, 50);
        input.unreadAtOpen = 3;
        model.setInput(input);
        QCOMPARE(model.messageCount(), 50);
        QCOMPARE(model.oldestMessageId(), QStringLiteral("m050"));
        QCOMPARE(model.rows().at(model.dividerRow() + 1).record.value(QLatin1String("id")).toString(),
                 QStringLiteral("m097"));

        // An older page: inserted above the first message, nothing removed.
        const QStringList before = keys(model);
        inserts.clear();
        // Builds m000 to m099 oldest first: the older page, then the messages already shown.
        QJsonArray all = history(0, 50);
        for (const QJsonValue &value : std::as_const(input.messages))
            all.append(value);
        input.messages = all;
        input.hasReachedStart = true;
        model.setInput(input);
        QCOMPARE(removals.size(), 1); // the sentinel, replaced by the start of history
        QCOMPARE(model.rows().first().kind, RowKind::HistoryStart);
        // Everything from m050 downward keeps the keys and order it had before the older page
        // arrived.
        QCOMPARE(keys(model).mid(keys(model).indexOf(QStringLiteral("message:m050"))),
                 before.mid(before.indexOf(QStringLiteral("message:m050"))));
        QCOMPARE(model.oldestMessageId(), QStringLiteral("m000"));

        // A pending row, then the server's copy: the one row turns from pending into the message.
        input.pending = {pendingEntry(QStringLiteral("c1"), at("09:00:00.000"))};
        model.setInput(input);
        QCOMPARE(model.lastPendingId(), QStringLiteral("c1"));
        const int pendingRow = model.count() - 1;
        QJsonObject echoed = message(QStringLiteral("m200"), ME, at("09:00:00.000"));
        // The client id ties the server's copy to the pending row c1.
        echoed.insert(QStringLiteral("client_msg_id"), QStringLiteral("c1"));
        input.messages.append(echoed);
        input.pending = {};
        removals.clear();
        inserts.clear();
        QSignalSpy turned(&model, &QAbstractItemModel::dataChanged);
        model.setInput(input);
        QCOMPARE(removals.size(), 0);
        QCOMPARE(inserts.size(), 0);
        // m200 takes over the pending row's position even though its time is earlier than m099's,
        // so rows follow the input's order rather than time.
        QCOMPARE(model.rowOfMessage(QStringLiteral("m200")), pendingRow);
        QCOMPARE(model.data(model.index(pendingRow), MessageListModel::KindRole).toInt(),
                 int(MessageListModel::Message));
        // dataChanged carries top-left, bottom-right and roles; the test looks for a change on
        // that row whose roles include KindRole.
        QVERIFY(std::any_of(turned.begin(), turned.end(), [pendingRow](const QList<QVariant> &change) {
            return change.at(0).toModelIndex().row() == pendingRow &&
                   change.at(2).value<QList<int>>().contains(MessageListModel::KindRole);
        }));
        QCOMPARE(model.newestMessageId(), QStringLiteral("m200"));
        // The divider counts from the end of the list: it moved down by one message.
        QCOMPARE(model.rows().at(model.dividerRow() + 1).record.value(QLatin1String("id")).toString(),
                 QStringLiteral("m098"));

        // An edited message is one dataChanged on its row, naming the body alone.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // Index 10 of the oldest-first input is m010.
        QJsonObject edited = input.messages.at(10).toObject();
        edited.insert(QStringLiteral("body"), QStringLiteral("edited"));
        input.messages.replace(10, edited);
        model.setInput(input);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toModelIndex().row(), model.rowOfMessage(QStringLiteral("m010")));
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{MessageListModel::BodyRole});
        QCOMPARE(model.data(changes.first().first().toModelIndex(), MessageListModel::BodyRole).toString(),
                 QStringLiteral("edited"));
        QCOMPARE(resets.size(), 0);
    }

    // A change describes the records it brings and no others, whatever the list's order: the
    // list as cached (newest first), a message arriving, a record patched, one deleted, an older
    // page. Only a channel's first fill describes every message.
    void changesDescribeOnlyChangedRecords_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("described");
        QTest::newRow("unchanged") << "unchanged" << 0;
        QTest::newRow("a message arrives") << "arrives" << 1;
        QTest::newRow("a record patched") << "patched" << 1;
        QTest::newRow("a message deleted") << "deleted" << 0;
        QTest::newRow("an older page") << "older" << 20;
        QTest::newRow("a pending row and its message") << "sent" << 2;
    }
    // describedRows and fullLayouts are counters on the model. The first fill describes all 100
    // messages in one full layout, and every later change must add only the records it brings.
    void changesDescribeOnlyChangedRecords()
    {
        QFETCH(QString, change);
        QFETCH(int, described);
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QJsonArray newestFirst;
        // m020 to m119, reversed below so that index 0 is the newest message, as the cache holds
        // it.
        const QJsonArray oldestFirst = history(20, 100);
        for (qsizetype i = oldestFirst.size() - 1; i >= 0; --i)
            newestFirst.append(oldestFirst.at(i));
        ListInput input;
        input.currentUserId = ME;
        input.messages = newestFirst;
        input.messagesNewestFirst = true;
        model.setInput(input);
        QCOMPARE(model.fullLayouts(), 1);
        QCOMPARE(model.describedRows(), 100);
        QCOMPARE(model.oldestMessageId(), QStringLiteral("m020"));

        if (change == QLatin1String("arrives")) {
            input.messages.prepend(message(QStringLiteral("m900"), ME, at("12:00:00.000")));
        } else if (change == QLatin1String("patched")) {
            // In newest-first order, index 40 is m079.
            QJsonObject pinned = input.messages.at(40).toObject();
            pinned.insert(QStringLiteral("is_pinned"), true);
            input.messages.replace(40, pinned);
        } else if (change == QLatin1String("deleted")) {
            input.messages.removeAt(40);
        } else if (change == QLatin1String("older")) {
            // The cache holds the page newest first, after the messages it had.
            const QJsonArray older = history(0, 20);
            for (qsizetype i = older.size() - 1; i >= 0; --i)
                input.messages.append(older.at(i));
        } else if (change == QLatin1String("sent")) {
            input.pending = {pendingEntry(QStringLiteral("c9"), at("12:00:00.000"))};
            // A first update with the pending row alone; the later update turns it into m901, so
            // the pending row and the message are each described once, two in total.
            model.setInput(input);
            QJsonObject sent = message(QStringLiteral("m901"), ME, at("12:00:00.001"));
            sent.insert(QStringLiteral("client_msg_id"), QStringLiteral("c9"));
            input.messages.prepend(sent);
            input.pending = {};
        }
        model.setInput(input);
        // Subtracts the 100 descriptions of the first fill, leaving only what this change added.
        QCOMPARE(model.describedRows() - 100, described);
        QCOMPARE(model.fullLayouts(), 1);
        if (change == QLatin1String("older"))
            QCOMPARE(model.oldestMessageId(), QStringLiteral("m000"));
    }
};

QTEST_GUILESS_MAIN(MessageListTests)
#include "tst_message_list.moc"
