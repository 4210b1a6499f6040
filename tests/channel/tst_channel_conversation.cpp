/*
 * Checks ChannelConversation and its MessageListModel against a live server, with a second user
 * posting over REST. The test opens a channel that holds 120 unread messages, checks the first
 * page and the read marker, then pages back until the history start row appears. Next, a message
 * from the peer must arrive through the chat socket, and one enqueued in this client's outbox must
 * show as a pending row that becomes the server's message. A second send is then traced signal by
 * signal to confirm that only its own row changes and no full layout occurs. Finally, pin, edit
 * and delete are checked through the conversation's signals, and the model must never be reset.
 */
#include "ApiClient.h"
#include "ClientStack.h"
#include "ServerFixture.h"

#include "app/ClientCore.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "channel/ChannelConversation.h"
#include "data/OutboxEntry.h"
#include "data/OutboxRunner.h"
#include "data/OutboxSlice.h"
#include "realtime/ChatSocketProvider.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace vantu;
using channel::ChannelConversation;
using channel::MessageListModel;
using channel::RowKind;

namespace {
// Timeout in milliseconds shared by every QTRY wait that depends on the server or the socket.
constexpr int WAIT_MS = 15000;

// Keeps only the keys of message rows. Dividers, the history start row and pending rows are left
// out, so page-order comparisons look at messages alone.
QStringList messageKeys(const MessageListModel &model)
{
    QStringList out;
    for (const channel::ListRow &row : model.rows())
        if (row.kind == RowKind::Message)
            out << row.key;
    return out;
}
} // namespace

// One conversation against a live server: opening, paging back to the start, a message from
// someone else arriving through the socket, and a message sent from here passing through its
// pending row.
class ChannelConversationTests : public QObject
{
    Q_OBJECT
private slots:
    // The owner creates an organization, the peer joins it, and a public channel is created with
    // the peer as a member. The peer then posts 120 messages, so all of them are unread for the
    // owner.
    void openPageReceiveAndSend()
    {
        testing::ServerFixture server;
        QVERIFY(server.start());
        testing::ApiClient api(server);
        const testing::TestUser owner = api.signIn(QStringLiteral("owner@example.com"));
        const QString orgId = api.createOrganization(owner, QStringLiteral("History Co"));
        const testing::TestUser peer = api.signIn(QStringLiteral("peer@example.com"));
        QVERIFY(api.join(owner, orgId, peer));
        const QString channelId =
            api.createChannel(owner, orgId, QStringLiteral("history"), QStringLiteral("public"), QJsonArray{peer.id});
        QVERIFY(!channelId.isEmpty());
        const QString messages = QStringLiteral("/api/v1/organizations/%1/channels/%2/messages").arg(orgId, channelId);
        const auto post = [&](const QString &body) {
            return api.post(messages, {{QStringLiteral("body"), body}}, peer.accessToken)
                .object()
                .value(QStringLiteral("id"))
                .toString();
        };
        for (int i = 0; i < 120; ++i)
            QVERIFY(!post(QStringLiteral("message %1").arg(i)).isEmpty());

        testing::ClientStack device(server.baseUrl());
        const std::unique_ptr<app::ClientCore> core = device.startClient();
        QVERIFY(device.signIn(*core, owner.email));
        // The session is used only after cacheOwnerConfirmed, and the workspace is activated so
        // that its chat socket connects. That connection must be up before the peer's later posts
        // can arrive live.
        QTRY_VERIFY_WITH_TIMEOUT(core->session() && core->session()->cacheOwnerConfirmed(), WAIT_MS);
        app::UserSession &session = *core->session();
        session.workspace().setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.workspace().chatSocket() && session.workspace().chatSocket()->connected(),
                                 WAIT_MS);

        ChannelConversation conversation;
        MessageListModel &rows = *conversation.rows();
        // The tester checks every signal the model emits for consistency and reports failures
        // through QtTest.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy marked(&conversation, &ChannelConversation::markedRead);
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        conversation.setSession(&session);
        conversation.setOrgId(orgId);
        conversation.setChannelId(channelId);

        QTRY_VERIFY_WITH_TIMEOUT(conversation.hasChannel() && conversation.hasMessages() && !conversation.isFetching(),
                                 WAIT_MS);
        // The first load holds 50 messages out of the 120.
        QCOMPARE(rows.messageCount(), 50);
        QVERIFY(!conversation.hasReachedStart());
        QCOMPARE(conversation.unreadAtOpen(), 120);
        // There are 120 unread messages but only 50 loaded, so the model places no divider and
        // dividerRow is -1.
        QCOMPARE(rows.dividerRow(), -1); // more unread than loaded: no divider
        QTRY_VERIFY_WITH_TIMEOUT(!marked.isEmpty(), WAIT_MS);
        // Opening marks the channel read up to the newest loaded message.
        QCOMPARE(marked.last().first().toString(), rows.newestMessageId());

        // Paging back: every older page lands above the rows that were there, which stay in order.
        int pages = 0;
        // The loop stops at five pages so that a start that is never reached cannot loop forever.
        while (!conversation.hasReachedStart() && pages < 5) {
            const QStringList before = messageKeys(rows);
            QVERIFY(conversation.loadOlder());
            // A second call while a page is in flight returns false.
            QVERIFY(!conversation.loadOlder()); // one page at a time
            QTRY_VERIFY_WITH_TIMEOUT(!conversation.isFetching(), WAIT_MS);
            const QStringList after = messageKeys(rows);
            QVERIFY(after.size() > before.size());
            // The last before.size() keys after loading must equal the earlier keys. This shows
            // that older rows were only added above and the existing rows kept their order.
            QCOMPARE(after.mid(after.size() - before.size()), before);
            ++pages;
        }
        QVERIFY(conversation.hasReachedStart());
        QCOMPARE(rows.messageCount(), 120);
        // Once the start is reached, the first row is the HistoryStart marker and loadOlder
        // refuses.
        QCOMPARE(rows.rows().first().kind, RowKind::HistoryStart);
        QVERIFY(!conversation.loadOlder());

        // Someone else's message arrives through the socket and is marked read as the newest.
        const QString incoming = post(QStringLiteral("hello from the peer"));
        QTRY_COMPARE_WITH_TIMEOUT(rows.newestMessageId(), incoming, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(marked.last().first().toString(), incoming, WAIT_MS);

        // A message sent from here: a pending row first, then the server's copy in its place.
        bool pendingSeen = false;
        // The pending row may be replaced before a QTRY poll would see it, so inserted rows are
        // checked as the signal fires.
        connect(&rows, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                pendingSeen = pendingSeen || rows.rows().at(row).kind == RowKind::Pending;
        });
        const QString clientId =
            session.outbox().enqueueMessage({orgId, channelId, {}, QStringLiteral("sent from here"), {}});
        QVERIFY(!clientId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(pendingSeen, WAIT_MS);
        // The pending count returns to 0 once the server's copy takes that place. There are 122
        // messages: 120, plus the peer's, plus this one.
        QTRY_COMPARE_WITH_TIMEOUT(rows.pendingCount(), 0, WAIT_MS);
        QCOMPARE(rows.rows().last().kind, RowKind::Message);
        QCOMPARE(rows.rows().last().record.value(QLatin1String("client_msg_id")).toString(), clientId);
        QCOMPARE(rows.messageCount(), 122);
        QCOMPARE(resets.size(), 0);

        // Another message sent from here touches its own row alone: shown pending, then turned
        // into the server's message, whatever the outbox, the reply and the socket's echo do
        // meanwhile; nothing is laid out in full.
        struct Update
        {
            const char *what;
            int first;
        };
        QList<Update> updates;
        // Builds one slot per signal kind that records the kind and the first affected row. The
        // string literal's pointer is captured by value.
        const auto record = [&](const char *what) {
            return [&updates, what](const QModelIndex &, int first) {
                updates.append({what, first});
            };
        };
        connect(&rows, &QAbstractItemModel::rowsInserted, this, record("insert"));
        connect(&rows, &QAbstractItemModel::rowsRemoved, this, record("remove"));
        // The "New messages" divider counts from the end of the loaded list, so every message loaded
        // moves it down one row (a message steps up past it): those moves are not the sent message's.
        connect(&rows, &QAbstractItemModel::rowsMoved, this,
                [&updates, &rows](const QModelIndex &, int start, int end, const QModelIndex &, int destination) {
                    // The destination is given in the numbering from before the move, so moving
                    // rows down subtracts the number of rows moved. For example, row 5 moved to
                    // destination 10 lands at 10 − 1 = 9, while row 10 moved to destination 5
                    // lands at 5.
                    const int now = destination < start ? destination : destination - (end - start + 1);
                    const auto divider = [&rows](int row) {
                        // The bounds check lets now + 1 run past the last row without reading out
                        // of range.
                        return row < rows.count() && rows.rows().at(row).kind == RowKind::NewMessagesDivider;
                    };
                    if (!divider(now) && !divider(now + 1))
                        updates.append({"move", now});
                });
        connect(&rows, &QAbstractItemModel::dataChanged, this, [&updates](const QModelIndex &from) {
            updates.append({"change", from.row()});
        });
        connect(&rows, &QAbstractItemModel::layoutChanged, this, [&updates] { updates.append({"layout", -1}); });
        // A baseline taken so the test can prove that the send causes no full layout.
        const int fullLayouts = rows.fullLayouts();
        const QString second =
            session.outbox().enqueueMessage({orgId, channelId, {}, QStringLiteral("and one more"), {}});
        const auto sentShown = [&rows, &second] {
            for (const channel::ListRow &row : rows.rows())
                if (row.kind == RowKind::Message && row.content->clientMsgId == second)
                    return true;
            return false;
        };
        // Waits until the server's copy is shown with this client id and the outbox no longer
        // holds the entry.
        QTRY_VERIFY_WITH_TIMEOUT(sentShown() && !session.outboxSlice().entry(second), WAIT_MS);
        // The echo comes before anything the peer sends later, on the same socket.
        const QString later = post(QStringLiteral("after yours"));
        QTRY_COMPARE_WITH_TIMEOUT(rows.newestMessageId(), later, WAIT_MS);
        // The peer's message is the last row, so the sent one sits just above it.
        const int sentRow = rows.count() - 2;
        QCOMPARE(rows.rows().at(sentRow).record.value(QLatin1String("client_msg_id")).toString(), second);
        QVERIFY(!updates.isEmpty());
        QCOMPARE(QString::fromLatin1(updates.last().what), QStringLiteral("insert")); // the peer's message
        updates.removeLast();
        QStringList seen;
        for (const Update &update : std::as_const(updates))
            seen << QStringLiteral("%1 %2").arg(QLatin1String(update.what)).arg(update.first);
        // After the peer's insert is dropped, at most two updates remain. They must begin with an
        // insert, all at the sent row, and the full-layout count must be unchanged.
        QVERIFY2(updates.size() <= 2, qPrintable(seen.join(QStringLiteral(", "))));
        QCOMPARE(QString::fromLatin1(updates.first().what), QStringLiteral("insert"));
        for (const Update &update : std::as_const(updates))
            QCOMPARE(update.first, sentRow);
        QCOMPARE(rows.fullLayouts(), fullLayouts);

        // The conversation's operations, each reported once with its toast's text: pin, edit (not
        // down to spaces), a refused edit of someone else's message, delete.
        QSignalSpy notices(&conversation, &ChannelConversation::notice);
        QSignalSpy edits(&conversation, &ChannelConversation::editFinished);
        QSignalSpy deletions(&conversation, &ChannelConversation::deleteFinished);
        const QString sentId = rows.rows().at(sentRow).content->messageId;
        const auto shown = [&rows, &sentId](MessageListModel::Role role) {
            return rows.data(rows.index(rows.rowOfMessage(sentId)), role);
        };
        // Pinning reports exactly one Success notice with its text, and the row's PinnedRole
        // follows.
        conversation.setPinned(sentId, true);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, WAIT_MS);
        QCOMPARE(notices.last().at(0).value<ChannelConversation::NoticeKind>(), ChannelConversation::Success);
        QCOMPARE(notices.last().at(1).toString(), QStringLiteral("Pinned to channel."));
        QTRY_VERIFY_WITH_TIMEOUT(shown(MessageListModel::PinnedRole).toBool(), WAIT_MS);

        // An edit of spaces only is refused at once and emits nothing. A padded body is saved
        // trimmed and flagged as edited, and a successful edit adds no notice.
        QVERIFY(!conversation.editMessage(sentId, QStringLiteral("   ")));
        QVERIFY(conversation.editMessage(sentId, QStringLiteral("  edited here  ")));
        QTRY_COMPARE_WITH_TIMEOUT(edits.size(), 1, WAIT_MS);
        QCOMPARE(edits.last(), (QList<QVariant>{sentId, true}));
        QTRY_COMPARE_WITH_TIMEOUT(shown(MessageListModel::BodyRole).toString(), QStringLiteral("edited here"), WAIT_MS);
        QVERIFY(shown(MessageListModel::EditedRole).toBool());
        QCOMPARE(notices.size(), 1);

        // The edit of the peer's message is accepted for sending, returning true, but it finishes
        // with false and adds a failure notice.
        QVERIFY(conversation.editMessage(later, QStringLiteral("not yours")));
        QTRY_COMPARE_WITH_TIMEOUT(edits.size(), 2, WAIT_MS);
        QCOMPARE(edits.last(), (QList<QVariant>{later, false}));
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.last().at(1).toString(), QStringLiteral("Couldn't save that edit."));

        // A successful delete emits deleteFinished with true, removes the row, adds no notice and
        // causes no reset.
        conversation.deleteMessage(sentId);
        QTRY_COMPARE_WITH_TIMEOUT(deletions.size(), 1, WAIT_MS);
        QCOMPARE(deletions.last(), (QList<QVariant>{sentId, true}));
        QTRY_COMPARE_WITH_TIMEOUT(rows.rowOfMessage(sentId), -1, WAIT_MS);
        QCOMPARE(notices.size(), 2);
        QCOMPARE(resets.size(), 0);
    }
};

// The test shows no window, so it runs without a GUI application.
QTEST_GUILESS_MAIN(ChannelConversationTests)
#include "tst_channel_conversation.moc"
