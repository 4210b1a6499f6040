#include "ClientStack.h"
#include "ServerFixture.h"

#include "SessionGuard.h"
#include "WorkspaceController.h"

#include "api/QueryCache.h"
#include "config/Config.h"
#include "config/SecretStore.h"
#include "data/CacheDatabase.h"
#include "data/ClientCore.h"
#include "data/OutboxEntry.h"
#include "data/OutboxRunner.h"
#include "data/Store.h"
#include "data/WorkspaceSlice.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/PresenceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu;
using testing::ClientStack;
using testing::ServerFixture;
using testing::settle;

// The session guard and the workspace layout's logic against a live server, each case with a
// fresh device (its own storage, secrets and cache database).
class WorkspaceTests : public QObject
{
    Q_OBJECT

    ServerFixture m_server;
    std::unique_ptr<ClientStack> m_device;

    std::unique_ptr<data::ClientCore> startClient(const QString &base = {}) { return m_device->startClient(base); }
    void signIn(data::ClientCore &core, const QString &email) { QVERIFY(m_device->signIn(core, email)); }

private slots:
    void initTestCase() { QVERIFY(m_server.start({QStringLiteral("--seed"), QStringLiteral("demo")})); }

    void init() { m_device = std::make_unique<ClientStack>(m_server.baseUrl()); }

    void storedTokenWithoutUserFetchesTheUser()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("maya@acme.example"));
            core->tokens().saveUser(std::nullopt);
        }
        auto core = startClient();
        QVERIFY(core->store().auth().isAuthenticated());
        QVERIFY(!core->store().auth().hasUser());
        ui::SessionGuard guard;
        guard.setCore(core.get());
        QTRY_COMPARE_WITH_TIMEOUT(guard.state(), QStringLiteral("ready"), 10000);
        QCOMPARE(core->store().auth().user().value(QLatin1String("email")).toString(),
                 QStringLiteral("maya@acme.example"));
    }

    void restoreFromTheRefreshCookie()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("jonas@acme.example"));
            core->tokens().clearSession(); // the cookie stays in the jar
        }
        auto core = startClient();
        QVERIFY(!core->store().auth().bootstrapped());
        QVERIFY(settle([&](auto done) { core->authOperations()->restoreSession(done); }));
        QVERIFY(core->store().auth().isAuthenticated());
        QVERIFY(core->tokens().hasToken());
        // The restore fetched the user into the query cache; the session guard takes it from there.
        ui::SessionGuard guard;
        guard.setCore(core.get());
        QTRY_COMPARE_WITH_TIMEOUT(guard.state(), QStringLiteral("ready"), 10000);
        QCOMPARE(core->store().auth().user().value(QLatin1String("email")).toString(),
                 QStringLiteral("jonas@acme.example"));
    }

    void noCookieMeansSignedOut()
    {
        auto core = startClient();
        QVERIFY(settle([&](auto done) { core->authOperations()->restoreSession(done); }));
        QVERIFY(core->store().auth().bootstrapped());
        ui::SessionGuard guard;
        guard.setCore(core.get());
        QCOMPARE(guard.state(), QStringLiteral("signedOut"));
    }

    void rememberedOrganisationGoneChoosesTheFirstOnce()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("priya@acme.example"));
        core->store().workspace().setActiveOrg(QStringLiteral("an-organisation-she-left"));
        int dispatched = 0;
        core->store().bus().addListener([&](const config::Action &action) {
            if (action.type == QLatin1String("workspace/setActiveOrg"))
                ++dispatched;
        });
        ui::WorkspaceController workspace;
        workspace.setCore(core.get());
        QTRY_COMPARE_WITH_TIMEOUT(workspace.state(), QStringLiteral("ready"), 10000);
        QCOMPARE(dispatched, 1);
        QCOMPARE(core->store().workspace().activeOrgId(), workspace.orgId());
        QCOMPARE(workspace.activeOrganization().toObject().value(QLatin1String("name")).toString(),
                 QStringLiteral("Acme"));
    }

    void chatSocketOpensAndSendsTheOutbox()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("lena@acme.example"));
        core->store().setPresence(new realtime::PresenceSlice(&core->store().bus(), core.get()));
        ui::WorkspaceController workspace;
        workspace.setCore(core.get());
        QTRY_VERIFY_WITH_TIMEOUT(workspace.chatSocket() != nullptr, 10000);
        auto *socket = qobject_cast<realtime::ChatSocketProvider *>(workspace.chatSocket());
        QTRY_VERIFY_WITH_TIMEOUT(socket->connected(), 10000);

        // A message enqueued now is sent, and the socket's echo of it leaves nothing pending.
        QJsonArray channels;
        QTRY_VERIFY_WITH_TIMEOUT(!(channels = core->queryCache()
                                                  .readQueryEntry(QStringLiteral("listMyChannels"),
                                                                  {{QStringLiteral("orgId"), workspace.orgId()}})
                                                  .data.toArray())
                                      .isEmpty(),
                                 10000);
        QSignalSpy sent(&core->outbox(), &data::OutboxRunner::entrySent);
        const QString id =
            core->outbox().enqueueMessage({workspace.orgId(),
                                           channels.first().toObject().value(QLatin1String("id")).toString(),
                                           {},
                                           QStringLiteral("hello from the workspace test"),
                                           {}});
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
        QCOMPARE(sent[0][0].toString(), id);

        // Leaving the workspace closes the socket and empties presence.
        auto *presence = qobject_cast<realtime::PresenceSlice *>(core->store().presence());
        workspace.setCore(nullptr);
        QVERIFY(workspace.chatSocket() == nullptr);
        QVERIFY(presence->onlineUserIds().isEmpty());
    }

    void noOrganisationsMeansOnboarding()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("newcomer@example.org"));
        QVERIFY(core->authOperations()->lastRequiresOnboarding());
        ui::WorkspaceController workspace;
        workspace.setCore(core.get());
        QTRY_COMPARE_WITH_TIMEOUT(workspace.state(), QStringLiteral("onboarding"), 10000);
        QVERIFY(core->store().workspace().activeOrgId().isEmpty());
    }

    void unreachableServerWithNothingCachedIsOffline()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("tom@acme.example"));
        }
        auto core = startClient(QStringLiteral("http://127.0.0.1:9"));
        ui::WorkspaceController workspace;
        workspace.setCore(core.get());
        QTRY_COMPARE_WITH_TIMEOUT(workspace.state(), QStringLiteral("offline"), 10000);

        // A signed-in session without its user record says offline instead of bouncing to sign-in.
        core->tokens().saveUser(std::nullopt);
        auto again = startClient(QStringLiteral("http://127.0.0.1:9"));
        ui::SessionGuard guard;
        guard.setCore(again.get());
        QTRY_COMPARE_WITH_TIMEOUT(guard.state(), QStringLiteral("offline"), 10000);
    }

    void offlineStartShowsTheCachedWorkspace()
    {
        QString orgId;
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("maya@acme.example"));
            ui::WorkspaceController online;
            online.setCore(core.get());
            QTRY_COMPARE_WITH_TIMEOUT(online.state(), QStringLiteral("ready"), 10000);
            orgId = online.orgId();
            // The write-back is not awaited; a read queued behind it sees it done.
            bool stored = false;
            QTRY_VERIFY_WITH_TIMEOUT(
                (core->cacheDatabase().readOrgList(core.get(), [&](const auto &r) { stored = !r.value().isEmpty(); }),
                 stored),
                10000);
        }
        auto core = startClient(QStringLiteral("http://127.0.0.1:9"));
        ui::WorkspaceController offline;
        offline.setCore(core.get());
        QTRY_COMPARE_WITH_TIMEOUT(offline.state(), QStringLiteral("ready"), 10000);
        QCOMPARE(offline.orgId(), orgId);
        // The channel list comes from the cache database too.
        QTRY_VERIFY_WITH_TIMEOUT(
            !core->queryCache()
                 .readQueryEntry(QStringLiteral("listMyChannels"), {{QStringLiteral("orgId"), orgId}})
                 .data.toArray()
                 .isEmpty(),
            10000);
    }

    void unreadBadgeTotal_data()
    {
        QTest::addColumn<QByteArray>("channels");
        QTest::addColumn<int>("total");
        QTest::newRow("muted channel adds nothing")
            << QByteArray(R"([{"unread_count":50,"is_muted":true},{"unread_count":3}])") << 3;
        QTest::newRow("missing count is zero") << QByteArray(R"([{"is_muted":false},{"unread_count":2}])") << 2;
        QTest::newRow("not a list") << QByteArray(R"({"unread_count":9})") << 0;
    }

    void unreadBadgeTotal()
    {
        QFETCH(QByteArray, channels);
        const QJsonDocument doc = QJsonDocument::fromJson(channels);
        const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        QTEST(ui::WorkspaceController::unreadTotalOf(value), "total");
    }
};

QTEST_MAIN(WorkspaceTests)
#include "tst_workspace.moc"
