// The presence slice's actions, the typing sender rule and the activity strip's rows.

#include "ManualClock.h"
#include "config/ActionBus.h"
#include "realtime/ActivityStripModel.h"
#include "realtime/PresenceSlice.h"
#include "realtime/TypingThrottle.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::realtime;

namespace {

// Builds one status record with user_id, emoji and status_text, where emoji and text may be JSON
// null or empty strings so the tests can check which records the slice keeps.
QJsonObject status(const QString &userId, const QJsonValue &emoji, const QJsonValue &text)
{
    return {
        {QStringLiteral("user_id"), userId}, {QStringLiteral("emoji"), emoji}, {QStringLiteral("status_text"), text}};
}

// Builds one member record; fullName may be JSON null, which the activity strip treats as a member
// it cannot name.
QJsonObject member(const QString &userId, const QJsonValue &fullName)
{
    return {{QStringLiteral("user_id"), userId}, {QStringLiteral("full_name"), fullName}};
}

// Member list for the strip tests: "me" is passed as the own id and left out of rows, "nameless"
// has a null full name, and ids such as "ghost" are deliberately absent.
const QJsonArray MEMBERS{member(QStringLiteral("me"), QStringLiteral("Mia Self")),
                         member(QStringLiteral("ann"), QStringLiteral("Ann Lee")),
                         member(QStringLiteral("bob"), QStringLiteral("Bob Stone")),
                         member(QStringLiteral("cy"), QStringLiteral("Cy")),
                         member(QStringLiteral("dee"), QStringLiteral("Dee Dee Ray")),
                         member(QStringLiteral("nameless"), QJsonValue::Null)};

} // namespace

class TestPresence : public QObject
{
    Q_OBJECT

private slots:
    // Traces five actions: setOnlineUsers {a,b} changes the list, "b" online again does not, "c"
    // online appends it, "a" offline removes it, and "zzz" offline does not.
    void onlineListActions()
    {
        vantu::config::ActionBus bus;
        QStringList published;
        bus.addListener([&published](const vantu::config::Action &action) { published.append(action.type); });
        PresenceSlice slice(&bus);
        QSignalSpy changed(&slice, &PresenceSlice::onlineUserIdsChanged);
        slice.setOnlineUsers({QStringLiteral("a"), QStringLiteral("b")});
        slice.userWentOnline(QStringLiteral("b"));
        slice.userWentOnline(QStringLiteral("c"));
        slice.userWentOffline(QStringLiteral("a"));
        slice.userWentOffline(QStringLiteral("zzz"));
        QCOMPARE(slice.onlineUserIds(), QStringList({QStringLiteral("b"), QStringLiteral("c")}));
        // Actions that change nothing still pass the bus but raise no change signal.
        QCOMPARE(changed.count(), 3);
        // All five calls publish an action, whether or not the list changed, and the first one
        // published is the full-list replacement.
        QCOMPARE(published.count(), 5);
        QCOMPARE(published.first(), QStringLiteral("presence/setOnlineUsers"));
    }

    // A status entry survives only when its emoji or its text is non-empty; null and empty strings
    // count the same, so a record with neither is dropped.
    void statuses_data()
    {
        QTest::addColumn<QJsonArray>("records");
        QTest::addColumn<QStringList>("withEntry");
        QTest::newRow("emoji only") << QJsonArray{status("u1", "🌴", QJsonValue::Null)} << QStringList{"u1"};
        QTest::newRow("text only") << QJsonArray{status("u1", QJsonValue::Null, "Away")} << QStringList{"u1"};
        QTest::newRow("null emoji, empty text") << QJsonArray{status("u1", QJsonValue::Null, "")} << QStringList{};
        QTest::newRow("both empty") << QJsonArray{status("u1", "", "")} << QStringList{};
        QTest::newRow("mixed") << QJsonArray{status("u1", "🎧", "Focus"),
                                             status("u2", QJsonValue::Null, QJsonValue::Null)}
                               << QStringList{"u1"};
    }

    void statuses()
    {
        QFETCH(QJsonArray, records);
        QFETCH(QStringList, withEntry);
        PresenceSlice slice;
        slice.setUserStatus(QStringLiteral("old"), QStringLiteral("x"), QString());
        // setUserStatuses replaces the whole map, so the "old" entry set beforehand must be gone
        // afterwards.
        slice.setUserStatuses(records);
        QCOMPARE(slice.statuses().keys(), withEntry);
        QVERIFY(!slice.hasStatus(QStringLiteral("old")));
    }

    void singleStatus()
    {
        PresenceSlice slice;
        slice.setUserStatus(QStringLiteral("u1"), QStringLiteral("🎧"), QStringLiteral("Focus"));
        QCOMPARE(slice.status(QStringLiteral("u1")).text, QStringLiteral("Focus"));
        // Setting both emoji and text to empty removes an existing entry instead of storing a
        // blank one.
        slice.setUserStatus(QStringLiteral("u1"), QString(), QStringLiteral(""));
        QVERIFY(!slice.hasStatus(QStringLiteral("u1")));
    }

    void typingPlaces()
    {
        PresenceSlice slice;
        slice.userTyping(QStringLiteral("c1"), QStringLiteral("ann"));
        // The repeated "ann" in c1 is stored once, as the two-name comparison below shows.
        slice.userTyping(QStringLiteral("c1"), QStringLiteral("ann"));
        slice.userTyping(QStringLiteral("c1"), QStringLiteral("bob"));
        // Thread typing is kept apart from channel typing, so clearing "ann" in c1 later leaves
        // her listed in thread m1.
        slice.userTypingInThread(QStringLiteral("m1"), QStringLiteral("ann"));
        QCOMPARE(slice.typingInChannel(QStringLiteral("c1")),
                 QStringList({QStringLiteral("ann"), QStringLiteral("bob")}));
        slice.clearTyping(QStringLiteral("c1"), QStringLiteral("ann"));
        // Clearing in a channel with no typing list must not create one; the final check confirms
        // c2 is still absent.
        slice.clearTyping(QStringLiteral("c2"), QStringLiteral("ann"));
        QCOMPARE(slice.typingInChannel(QStringLiteral("c1")), QStringList{QStringLiteral("bob")});
        QCOMPARE(slice.typingInThread(QStringLiteral("m1")), QStringList{QStringLiteral("ann")});
        slice.clearTyping(QStringLiteral("c1"), QStringLiteral("bob"));
        // An emptied list may remain; it shows nobody.
        QVERIFY(slice.typingByChannel().contains(QStringLiteral("c1")));
        QVERIFY(slice.typingInChannel(QStringLiteral("c1")).isEmpty());
        QVERIFY(!slice.typingByChannel().contains(QStringLiteral("c2")));
    }

    // Change notes are keyed by session and author, editing entries by user within a channel; the
    // trace below shows how each action prunes the other list.
    void slateActivity()
    {
        PresenceSlice slice;
        const QString c = QStringLiteral("c1");
        slice.slateSessionChanged(c, QStringLiteral("s1"), QStringLiteral("Parser"), QStringLiteral("ann"));
        slice.slateSessionChanged(c, QStringLiteral("s2"), QStringLiteral("Lexer"), QStringLiteral("bob"));
        // Editing drops the same user's change note for that session only.
        slice.slateUserEditing(c, QStringLiteral("ann"), QStringLiteral("s1"), QStringLiteral("Parser"));
        // "cy" editing s2 leaves bob's change note on s2, because only the editing user's own note
        // is dropped.
        slice.slateUserEditing(c, QStringLiteral("cy"), QStringLiteral("s2"), QStringLiteral("Lexer"));
        QCOMPARE(slice.changesInChannel(c), QList<SlateChange>({{"s2", "Lexer", "bob"}}));
        QCOMPARE(slice.editingInChannel(c).size(), 2);
        // One editing entry per user and channel.
        slice.slateUserEditing(c, QStringLiteral("ann"), QStringLiteral("s3"), QStringLiteral("Docs"));
        QCOMPARE(slice.editingInChannel(c).first(), (SlateEditing{"ann", "s3", "Docs"}));
        // Clearing s2 removes bob's change note and cy's editing entry on s2, but leaves ann's s3
        // entry.
        slice.clearSlateSession(c, QStringLiteral("s2"));
        QVERIFY(slice.changesInChannel(c).isEmpty());
        QCOMPARE(slice.editingInChannel(c), QList<SlateEditing>({{"ann", "s3", "Docs"}}));
        slice.clearSlateUserEditing(c, QStringLiteral("ann"));
        QVERIFY(slice.editingInChannel(c).isEmpty());
    }

    // The gap is measured from the last notice sent, not the last keystroke: in the first row 1000
    // is only 1000 ms after the send at 0, 2600 is 2600 ms after it and is sent, and 3000 is only
    // 400 ms later. The second row shows that exactly 2500 ms is not enough and 2501 is.
    void typingThrottle_data()
    {
        QTest::addColumn<QList<int>>("keystrokes");
        QTest::addColumn<QList<int>>("sentAt");
        QTest::newRow("continuous typing") << QList<int>{0, 1000, 2600, 3000} << QList<int>{0, 2600};
        QTest::newRow("exactly 2500 apart") << QList<int>{0, 2500, 2501} << QList<int>{0, 2501};
        QTest::newRow("single") << QList<int>{0} << QList<int>{0};
    }

    void typingThrottle()
    {
        QFETCH(QList<int>, keystrokes);
        QFETCH(QList<int>, sentAt);
        ManualClock clock;
        const qint64 start = clock.nowMs();
        TypingThrottle throttle;
        throttle.setClock(clock);
        QList<int> sent;
        throttle.setSender([&](const QString &channelId, const QString &threadId) {
            QCOMPARE(channelId, QStringLiteral("c1"));
            QCOMPARE(threadId, QStringLiteral("m1"));
            sent.append(int(clock.nowMs() - start));
        });
        for (int at : keystrokes) {
            // Offsets in the data are from the start, so the clock is moved by the difference that
            // lands it on start plus the offset.
            clock.advance(start + at - clock.nowMs());
            throttle.contentChanged(QStringLiteral("c1"), QStringLiteral("m1"));
        }
        QCOMPARE(sent, sentAt);
    }

    // Even with no provider the throttle records when it last noticed typing, so a change 1000 ms
    // later, inside the window, sends nothing once a sender is attached.
    void typingThrottleRecordsTimeWithoutSocket()
    {
        ManualClock clock;
        TypingThrottle throttle;
        throttle.setClock(clock);
        throttle.setProvider(nullptr); // no socket: nothing can be sent
        throttle.contentChanged(QStringLiteral("c1"));
        QCOMPARE(throttle.lastNoticeMs(), clock.nowMs());
        int sent = 0;
        throttle.setSender([&sent](const QString &, const QString &) { ++sent; });
        clock.advance(1000);
        throttle.contentChanged(QStringLiteral("c1"));
        QCOMPARE(sent, 0);
    }

    // The text names the first countable typist by the first word of the full name, then counts
    // the remaining countable ones, with "other" for one and "others" for more. Self, members
    // without a full name and non-members are neither named nor counted. An empty expected text
    // means no row at all.
    void typingRow_data()
    {
        QTest::addColumn<QStringList>("typists");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QStringList{"ann"} << QStringLiteral("Ann is typing");
        QTest::newRow("two") << QStringList{"ann", "bob"} << QStringLiteral("Ann and 1 other are typing");
        QTest::newRow("three") << QStringList{"ann", "bob", "dee"} << QStringLiteral("Ann and 2 others are typing");
        QTest::newRow("self left out") << QStringList{"me", "bob"} << QStringLiteral("Bob is typing");
        QTest::newRow("no full name not counted") << QStringList{"nameless", "cy"} << QStringLiteral("Cy is typing");
        QTest::newRow("non-member not counted")
            << QStringList{"ghost", "ann", "cy"} << QStringLiteral("Ann and 1 other are typing");
        QTest::newRow("only self") << QStringList{"me"} << QString();
        QTest::newRow("only nameless") << QStringList{"nameless"} << QString();
    }

    void typingRow()
    {
        QFETCH(QStringList, typists);
        QFETCH(QString, text);
        // Arguments are editing entries, change notes, whether code sessions are shown, typists,
        // own id and member records; with no editing or changes, any row is the typing row.
        const auto rows = ActivityStripModel::buildRows({}, {}, true, typists, QStringLiteral("me"), MEMBERS);
        // A row must exist exactly when text is expected, and the typing row is always compared as
        // the last one.
        QCOMPARE(rows.isEmpty(), text.isEmpty());
        if (!rows.isEmpty())
            QCOMPARE(rows.last().text, text);
    }

    void codeSessionRows()
    {
        // "me" editing s2 and the change note by "me" on s5 are own activity and produce no row,
        // while "ghost", who is not a member, appears as "Someone".
        const QList<SlateEditing> editing{{"ann", "s1", "Parser"}, {"me", "s2", "Mine"}, {"ghost", "s3", "Old"}};
        const QList<SlateChange> changes{{"s1", "Parser", "bob"}, {"s4", "Docs", "dee"}, {"s5", "Own", "me"}};
        const auto rows = ActivityStripModel::buildRows(editing, changes, true, {"bob"}, QStringLiteral("me"), MEMBERS);
        QStringList texts;
        for (const auto &row : rows)
            texts.append(row.text);
        // Rows come in the order editing, then changes, then typing; bob's change on s1 still
        // shows although ann is editing s1, since only an editor's own note is dropped.
        QCOMPARE(texts, QStringList({"Ann is editing Parser", "Someone is editing Old", "Dee made changes in Docs",
                                     "Bob is typing"}));
        // A thread's reply composer shows typing only.
        QCOMPARE(ActivityStripModel::buildRows(editing, changes, false, {"bob"}, QStringLiteral("me"), MEMBERS).size(),
                 1);
    }

    // Slate activity reaches the strip through setPresence alone, while typing is forwarded by the
    // connection below, as the strip is only given typing ids explicitly.
    void stripFollowsPresence()
    {
        PresenceSlice slice;
        ActivityStripModel strip;
        strip.setPresence(&slice);
        strip.setChannelId(QStringLiteral("c1"));
        strip.setMyId(QStringLiteral("me"));
        strip.setMemberRecords(MEMBERS);
        strip.setShowCodeSessions(true);
        connect(&slice, &PresenceSlice::typingChanged, &strip,
                [&] { strip.setTypingUserIds(slice.typingInChannel(QStringLiteral("c1"))); });
        QSignalSpy reset(&strip, &QAbstractItemModel::modelReset);

        slice.userTyping(QStringLiteral("c1"), QStringLiteral("ann"));
        QCOMPARE(strip.rowCount(), 1);
        slice.clearTyping(QStringLiteral("c1"), QStringLiteral("ann"));
        QCOMPARE(strip.rowCount(), 0);
        slice.userTyping(QStringLiteral("c1"), QStringLiteral("bob"));
        QCOMPARE(strip.data(strip.index(0), ActivityStripModel::TextRole).toString(), QStringLiteral("Bob is typing"));

        // The editing row is placed before the typing row, so index 0 now holds it and two rows
        // are shown.
        slice.slateUserEditing(QStringLiteral("c1"), QStringLiteral("ann"), QStringLiteral("s1"),
                               QStringLiteral("Parser"));
        QCOMPARE(strip.rowCount(), 2);
        QCOMPARE(strip.data(strip.index(0), ActivityStripModel::KindRole).toString(), QStringLiteral("editing"));
        // Dismissing the editing row also clears ann's editing entry in the slice, not just the
        // strip's copy.
        strip.dismiss(0);
        QCOMPARE(strip.rowCount(), 1);
        QVERIFY(slice.editingInChannel(QStringLiteral("c1")).isEmpty());
        // Every change in this test reached the strip without a model reset.
        QCOMPARE(reset.count(), 0);
    }

    // With keepLastRows set, a strip whose activity ends reports itself inactive but still holds
    // its last rows until new activity replaces them.
    void closingStripKeepsItsLastRows()
    {
        PresenceSlice slice;
        ActivityStripModel strip;
        strip.setKeepLastRows(true);
        strip.setPresence(&slice);
        strip.setChannelId(QStringLiteral("c1"));
        strip.setMemberRecords(MEMBERS);
        strip.setShowCodeSessions(true);
        slice.slateUserEditing(QStringLiteral("c1"), QStringLiteral("ann"), QStringLiteral("s1"),
                               QStringLiteral("Parser"));
        QVERIFY(strip.active());
        // Clearing s1 removes ann's editing entry there, leaving no activity in c1.
        slice.clearSlateSession(QStringLiteral("c1"), QStringLiteral("s1"));
        QVERIFY(!strip.active());
        QCOMPARE(strip.rowCount(), 1);
        QCOMPARE(strip.data(strip.index(0), ActivityStripModel::TextRole).toString(),
                 QStringLiteral("Ann is editing Parser"));

        // New typing replaces the kept editing row instead of being added beside it, so only one
        // row remains.
        strip.setTypingUserIds({QStringLiteral("bob")});
        QVERIFY(strip.active());
        QCOMPARE(strip.rowCount(), 1);
        QCOMPARE(strip.data(strip.index(0), ActivityStripModel::TextRole).toString(), QStringLiteral("Bob is typing"));
    }
};

QTEST_GUILESS_MAIN(TestPresence)
#include "tst_realtime_presence.moc"
