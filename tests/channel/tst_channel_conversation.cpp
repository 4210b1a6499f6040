#include "ApiClient.h"
#include "ClientStack.h"
#include "ServerFixture.h"

#include "app/ClientCore.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "channel/ChannelConversation.h"
#include "data/OutboxEntry.h"
#include "data/OutboxRunner.h"
#include "realtime/ChatSocketProvider.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace vantu;
using channel::ChannelConversation;
using channel::MessageListModel;
using channel::RowKind;

namespace {
constexpr int WAIT_MS = 15000;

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
        QTRY_VERIFY_WITH_TIMEOUT(core->session() && core->session()->cacheOwnerConfirmed(), WAIT_MS);
        app::UserSession &session = *core->session();
        session.workspace().setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(session.workspace().chatSocket() && session.workspace().chatSocket()->connected(),
                                 WAIT_MS);

        ChannelConversation conversation;
        MessageListModel &rows = *conversation.rows();
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy marked(&conversation, &ChannelConversation::markedRead);
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        conversation.setSession(&session);
        conversation.setOrgId(orgId);
        conversation.setChannelId(channelId);

        QTRY_VERIFY_WITH_TIMEOUT(conversation.hasChannel() && conversation.hasMessages() && !conversation.isFetching(),
                                 WAIT_MS);
        QCOMPARE(rows.messageCount(), 50);
        QVERIFY(!conversation.hasReachedStart());
        QCOMPARE(conversation.unreadAtOpen(), 120);
        QCOMPARE(rows.dividerRow(), -1); // more unread than loaded: no divider
        QTRY_VERIFY_WITH_TIMEOUT(!marked.isEmpty(), WAIT_MS);
        QCOMPARE(marked.last().first().toString(), rows.newestMessageId());

        // Paging back: every older page lands above the rows that were there, which stay in order.
        int pages = 0;
        while (!conversation.hasReachedStart() && pages < 5) {
            const QStringList before = messageKeys(rows);
            QVERIFY(conversation.loadOlder());
            QVERIFY(!conversation.loadOlder()); // one page at a time
            QTRY_VERIFY_WITH_TIMEOUT(!conversation.isFetching(), WAIT_MS);
            const QStringList after = messageKeys(rows);
            QVERIFY(after.size() > before.size());
            QCOMPARE(after.mid(after.size() - before.size()), before);
            ++pages;
        }
        QVERIFY(conversation.hasReachedStart());
        QCOMPARE(rows.messageCount(), 120);
        QCOMPARE(rows.rows().first().kind, RowKind::HistoryStart);
        QVERIFY(!conversation.loadOlder());

        // Someone else's message arrives through the socket and is marked read as the newest.
        const QString incoming = post(QStringLiteral("hello from the peer"));
        QTRY_COMPARE_WITH_TIMEOUT(rows.newestMessageId(), incoming, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(marked.last().first().toString(), incoming, WAIT_MS);

        // A message sent from here: a pending row first, then the server's copy in its place.
        bool pendingSeen = false;
        connect(&rows, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                pendingSeen = pendingSeen || rows.rows().at(row).kind == RowKind::Pending;
        });
        const QString clientId =
            session.outbox().enqueueMessage({orgId, channelId, {}, QStringLiteral("sent from here"), {}});
        QVERIFY(!clientId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(pendingSeen, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(rows.pendingCount(), 0, WAIT_MS);
        QCOMPARE(rows.rows().last().kind, RowKind::Message);
        QCOMPARE(rows.rows().last().record.value(QLatin1String("client_msg_id")).toString(), clientId);
        QCOMPARE(rows.messageCount(), 122);
        QCOMPARE(resets.size(), 0);
    }
};

QTEST_GUILESS_MAIN(ChannelConversationTests)
#include "tst_channel_conversation.moc"
