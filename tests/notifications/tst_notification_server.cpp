/*
 * Runs a real server seeded with demo data and a client signed in as one member, with TestDesktop
 * standing in for the desktop so notifications and attention requests are counted instead of
 * shown. Once the chat socket is connected and has joined the general channel, the same user posts
 * from another session and then a second member posts. Only the second member's message may
 * notify. The check waits for both message.created frames first, so it runs only after the client
 * has handled both messages.
 */
#include "ApiClient.h"
#include "ClientStack.h"
#include "ServerFixture.h"
#include "TestDesktop.h"

#include "app/ClientCore.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "config/DesktopServices.h"
#include "realtime/ChatSocketProvider.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vantu;
using testing::ApiClient;
using testing::ClientStack;
using testing::ServerFixture;

class NotificationServerTest : public QObject
{
    Q_OBJECT

    ServerFixture m_server;

private slots:
    void initTestCase() { QVERIFY(m_server.start({QStringLiteral("--seed"), QStringLiteral("demo")})); }

    void anotherMembersMessageNotifies()
    {
        ClientStack device(m_server.baseUrl());
        auto core = device.startClient();
        testing::TestDesktop desktop;
        core->setDesktop(&desktop, {});
        QVERIFY(device.signIn(*core, "lena@acme.example"));
        QVERIFY(core->session());
        app::WorkspaceRuntime &runtime = core->session()->workspace();
        runtime.setActive(true);
        // The socket connects asynchronously after activation; up to 10 s is allowed.
        QTRY_VERIFY_WITH_TIMEOUT(runtime.chatSocket() && runtime.chatSocket()->connected(), 10000);

        ApiClient api(m_server);
        const testing::TestUser maya = api.signIn("maya@acme.example");
        const testing::TestUser lenaElsewhere = api.signIn("lena@acme.example");
        const QString orgId = runtime.orgId();
        const QString general = api.channelId(maya, orgId, "general");
        QVERIFY(!general.isEmpty());
        // Waits until the socket has joined the channel, so the posts below are made to a channel
        // this client follows.
        QTRY_VERIFY_WITH_TIMEOUT(runtime.chatSocket()->channelIdSet().contains(general), 10000);
        QSignalSpy frames(runtime.chatSocket(), &realtime::ChatSocketProvider::frameHandled);
        const QString messages = "/api/v1/organizations/" + orgId + "/channels/" + general + "/messages";

        // The signed-in user's own message, sent from another device, stays quiet.
        QCOMPARE(api.post(messages, {{"body", "from my phone"}, {"client_msg_id", "own-1"}}, lenaElsewhere.accessToken)
                     .status,
                 201);
        QCOMPARE(api.post(messages, {{"body", "**Ship** it  [today](https://x.test)"}, {"client_msg_id", "maya-1"}},
                          maya.accessToken)
                     .status,
                 201);
        const auto created = [&frames] {
            return std::count_if(frames.cbegin(), frames.cend(),
                                 [](const QList<QVariant> &frame) { return frame[0] == "message.created"; });
        };
        // Counting both created frames shows the own message was handled and stayed silent, rather
        // than still being in flight.
        QTRY_COMPARE_WITH_TIMEOUT(created(), 2, 10000);
        // Markdown marks and the link target are dropped and the double space collapsed, so the
        // body becomes Ship it today; the third item is the channel id.
        QCOMPARE(desktop.shown, (QList<QStringList>{{"Maya Chen · #general", "Ship it today", general}}));
        QCOMPARE(desktop.attentionRequests, 1);
    }
};

QTEST_GUILESS_MAIN(NotificationServerTest)
#include "tst_notification_server.moc"
