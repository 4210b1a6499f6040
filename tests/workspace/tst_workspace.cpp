/*
 * Drives the client's sign-in, session restoration, routing and workspace start against a live
 * seeded server, each case on a fresh client stack made in init. Many cases first run a core in an
 * inner scope to leave state on the device (tokens, user record, cache database), destroy it, then
 * start a second core that must recover from that state. RequestLog records what that second core
 * sent, and awaitCache turns a cache database callback into a blocking wait so cases can assert on
 * stored rows. Some cases hold an exclusive SQLite lock from outside to make the cache owner check
 * fail or finish late.
 */
#include "ClientStack.h"
#include "ServerFixture.h"
#include "TestDesktop.h"

#include "api/QueryCache.h"
#include "app/ClientCore.h"
#include "app/RouteGuard.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "config/Router.h"
#include "config/SecretStore.h"
#include "config/StorageKeys.h"
#include "data/CacheDatabase.h"
#include "data/OutboxEntry.h"
#include "data/OutboxRunner.h"
#include "data/WorkspaceSlice.h"
#include "realtime/ChatSocketProvider.h"
#include "realtime/PresenceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/SessionGate.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

using namespace vantu;
using app::WorkspaceRuntime;
using session::SessionGate;
using testing::ApiClient;
using testing::ClientStack;
using testing::ServerFixture;
using testing::settle;

namespace {
// Base URL for cores whose requests the cases expect to fail, which leads to the Offline state and
// to scheduled retries.
const QString UNREACHABLE = QStringLiteral("http://127.0.0.1:9");

// Every request a core's network access finishes, as "METHOD /path?query".
class RequestLog
{
public:
    // Listens on finished, so a request is logged only once its reply ends, failed replies
    // included; any method other than GET or POST is logged as OTHER.
    explicit RequestLog(QNetworkAccessManager &network)
    {
        // m_context as receiver ties the connection to this log's lifetime, so the lambda
        // capturing this is disconnected when the log is destroyed.
        QObject::connect(&network, &QNetworkAccessManager::finished, &m_context, [this](QNetworkReply *reply) {
            const QUrl url = reply->url();
            const QByteArray method = reply->operation() == QNetworkAccessManager::GetOperation    ? "GET"
                                      : reply->operation() == QNetworkAccessManager::PostOperation ? "POST"
                                                                                                   : "OTHER";
            // Example: a POST to the refresh path with no query gives "POST /api/v1/auth/refresh",
            // the exact string one case compares the whole log against.
            m_requests << QString::fromLatin1(method) + QLatin1Char(' ') + url.path() +
                              (url.hasQuery() ? QLatin1Char('?') + url.query() : QString());
        });
    }
    const QStringList &requests() const { return m_requests; }
    // Plain substring match anywhere in an entry, so a path needle also matches longer paths that
    // contain it and any query.
    QStringList matching(const QString &needle) const { return m_requests.filter(needle); }

private:
    QObject m_context;
    QStringList m_requests;
};

// Starts a cache operation whose callback stores its result, then spins the event loop up to 10 s
// until it arrives. Returns nullopt both on timeout and on a result that is not ok, otherwise the
// value.
template <typename T> std::optional<T> awaitCache(const std::function<void(data::CacheCallback<T>)> &start)
{
    std::optional<data::CacheResult<T>> result;
    start([&](const data::CacheResult<T> &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000) || !result->ok())
        return std::nullopt;
    return result->value();
}
} // namespace

// The session gate, the route guard and the workspace runtime against a live server, each case
// with a fresh device (its own storage, secrets and cache database).
class WorkspaceTests : public QObject
{
    Q_OBJECT

    ServerFixture m_server;
    // Recreated in init before each case, so storage, secrets and the cache database never carry
    // over between cases; within a case, successive cores share it.
    std::unique_ptr<ClientStack> m_device;

    // Cores started from the same stack see the same device state, which is how a second core in a
    // case finds what the first left.
    std::unique_ptr<app::ClientCore> startClient(const QString &base = {}) { return m_device->startClient(base); }
    // QVERIFY inside a helper returns from the helper only, so a failed sign-in is recorded but
    // the calling case keeps running.
    void signIn(app::ClientCore &core, const QString &email) { QVERIFY(m_device->signIn(core, email)); }

    // A signed-in core whose workspace is shown and ready.
    WorkspaceRuntime *showWorkspace(app::ClientCore &core)
    {
        // No session yet means no workspace to show; callers treat null as failure.
        if (!core.session())
            return nullptr;
        WorkspaceRuntime &runtime = core.session()->workspace();
        // Any state other than Ready after 10 s, Offline included, yields null.
        runtime.setActive(true);
        if (!QTest::qWaitFor([&] { return runtime.state() == WorkspaceRuntime::State::Ready; }, 10000))
            return nullptr;
        return &runtime;
    }

private slots:
    // One server for the whole run, seeded with demo data; the accounts the cases sign in with
    // come from that seed.
    void initTestCase() { QVERIFY(m_server.start({QStringLiteral("--seed"), QStringLiteral("demo")})); }

    void init() { m_device = std::make_unique<ClientStack>(m_server.baseUrl()); }

    void storedTokenWithoutUserFetchesTheUser()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("maya@acme.example"));
            // Drops only the user record and keeps the tokens, so the next core starts
            // authenticated but without a user.
            core->tokens().saveUser(std::nullopt);
        }
        auto core = startClient();
        QVERIFY(core->store().auth().isAuthenticated());
        QVERIFY(!core->store().auth().hasUser());
        QVERIFY(!core->session()); // no session, and so no request, before the user is known
        // Only once the gate has fetched the user does a session exist, and it takes its user id
        // from the store.
        core->sessionGate().start();
        QTRY_COMPARE_WITH_TIMEOUT(core->sessionGate().state(), SessionGate::State::SignedIn, 10000);
        QCOMPARE(core->store().auth().user().value(QLatin1String("email")).toString(),
                 QStringLiteral("maya@acme.example"));
        QVERIFY(core->session());
        QCOMPARE(core->session()->userId(), core->store().auth().userId());
    }

    void restoreFromTheRefreshCookie()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("jonas@acme.example"));
            core->tokens().clearSession(); // the cookie stays in the jar
        }
        auto core = startClient();
        // Logging starts before the gate does, so every request of the restoration is counted.
        RequestLog log(core->network());
        QVERIFY(!core->store().auth().bootstrapped());
        core->sessionGate().start();
        core->sessionGate().start(); // the restoration runs once per start, however often it is asked
        QTRY_COMPARE_WITH_TIMEOUT(core->sessionGate().state(), SessionGate::State::SignedIn, 10000);
        QVERIFY(core->tokens().hasToken());
        QCOMPARE(core->store().auth().user().value(QLatin1String("email")).toString(),
                 QStringLiteral("jonas@acme.example"));
        // Exactly one refresh and one user fetch despite the double start.
        QCOMPARE(log.matching(QStringLiteral("/auth/refresh")).size(), 1);
        QCOMPARE(log.matching(QStringLiteral("/users/me")).size(), 1);
    }

    // A signed-out start asks the server for nothing but the cookie refresh; signing in then asks
    // for nothing with an empty id.
    void signedOutStartAndSignInRequests()
    {
        auto core = startClient();
        RequestLog log(core->network());
        config::Router router;
        // The guard picks an outlet and path from the core's state; the core is also given the
        // router, and the later move to the home channel path is checked through it.
        app::RouteGuard routes(*core, router);
        core->setRouter(&router);
        core->sessionGate().start();
        QTRY_COMPARE_WITH_TIMEOUT(routes.outlet(), app::RouteGuard::Outlet::SignIn, 10000);
        QCOMPARE(router.path(), QStringLiteral("/login"));
        // Compares the whole log, so any other request before sign-in, a user fetch included,
        // fails the case.
        QCOMPARE(log.requests(), QStringList{QStringLiteral("POST /api/v1/auth/refresh")});
        QVERIFY(!core->session());

        signIn(*core, QStringLiteral("lena@acme.example"));
        QTRY_COMPARE_WITH_TIMEOUT(routes.outlet(), app::RouteGuard::Outlet::Workspace, 10000);
        WorkspaceRuntime &runtime = core->session()->workspace();
        QTRY_COMPARE_WITH_TIMEOUT(runtime.state(), WorkspaceRuntime::State::Ready, 10000);
        // "/chat" opens the channel with the latest activity.
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.homeChannelId().isEmpty(), 10000);
        // The path is built from the home channel id, so an empty id would leave a trailing slash,
        // which the loop below also rejects.
        QTRY_COMPARE_WITH_TIMEOUT(router.path(), QStringLiteral("/chat/") + runtime.homeChannelId(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(runtime.chatSocket() && runtime.chatSocket()->connected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !log.matching(QStringLiteral("/organizations/") + runtime.orgId() + QStringLiteral("/channels")).isEmpty(),
            10000);
        for (const QString &request : log.requests()) {
            // Takes the path between the method and any query: "GET /a//b?x=1" gives "/a//b",
            // which fails because a double or trailing slash marks an empty id segment.
            const QString path = request.section(QLatin1Char(' '), 1).section(QLatin1Char('?'), 0, 0);
            QVERIFY2(!path.contains(QLatin1String("//")) && !path.endsWith(QLatin1Char('/')), qPrintable(request));
        }
        // Signing in did not cause a second refresh.
        QCOMPARE(log.matching(QStringLiteral("/auth/refresh")).size(), 1);
    }

    // A stored token the server no longer accepts (and cannot renew) ends at the sign-in screen,
    // once: the device forgets the session.
    void refusedStoredSessionSignsOutOnce()
    {
        {
            auto core = startClient();
            // Both values are ones the server never issued, so neither the access token nor its
            // renewal is accepted.
            core->tokens().storeTokens(QStringLiteral("not-a-token"), QStringLiteral("not-a-refresh-token"));
        }
        auto core = startClient();
        RequestLog log(core->network());
        config::Router router;
        // The spy is attached before the guard exists, so every navigation it makes is counted;
        // one change means sign-in is reached without passing through another route.
        QSignalSpy routeChanges(&router, &config::Router::changed);
        app::RouteGuard routes(*core, router);
        core->sessionGate().start();
        QTRY_COMPARE_WITH_TIMEOUT(routes.outlet(), app::RouteGuard::Outlet::SignIn, 10000);
        QCOMPARE(router.path(), QStringLiteral("/login"));
        QCOMPARE(routeChanges.count(), 1);
        QCOMPARE(core->sessionGate().state(), SessionGate::State::SignedOut);
        // No retry is scheduled: a refusal is final, unlike the unreachable-server case where
        // retries keep coming.
        QVERIFY(!core->sessionGate().isRetryPending());
        QVERIFY(!core->tokens().hasToken());
        // One user fetch, refused, after which the session is dropped.
        QCOMPARE(log.matching(QStringLiteral("/users/me")).size(), 1);
        QVERIFY(!core->session());
    }

    // The session ended elsewhere while this device kept its user record: the workspace's first
    // request is refused after the refresh fails, and the device signs out instead of calling
    // itself offline. The user's cached chats stay for their next sign-in.
    void refusedWorkspaceRequestSignsOut()
    {
        QString databaseFile;
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("priya@acme.example"));
            QVERIFY(showWorkspace(*core));
            auto &database = core->session()->cacheDatabase();
            databaseFile = database.filePath();
            // Waits until the org list is written to the cache database, so the next core has
            // cached data that must survive the sign-out.
            QTRY_VERIFY_WITH_TIMEOUT(!awaitCache<QJsonArray>([&](auto done) { database.readOrgList(core.get(), done); })
                                          .value_or(QJsonArray())
                                          .isEmpty(),
                                     10000);
            // Logs out through a separate client with this device's refresh token, ending the
            // session on the server while the device still holds its tokens and user record.
            const QJsonObject logout{{QStringLiteral("refresh_token"), core->tokens().refreshToken()}};
            // Dividing by 100 accepts any 2xx status.
            QCOMPARE(ApiClient(m_server).post(QStringLiteral("/api/v1/auth/logout"), logout).status / 100, 2);
        }
        auto core = startClient();
        // The user record survived, unlike the stored-token case where only tokens were kept.
        QVERIFY(core->store().auth().hasUser());
        RequestLog log(core->network());
        config::Router router;
        app::RouteGuard routes(*core, router);
        core->setRouter(&router);
        core->sessionGate().start();
        QTRY_COMPARE_WITH_TIMEOUT(routes.outlet(), app::RouteGuard::Outlet::SignIn, 10000);
        QCOMPARE(router.path(), QStringLiteral("/login"));
        QVERIFY(!core->session());
        QVERIFY(!core->tokens().hasToken());
        // One refresh attempt; its failure leads to sign-in rather than the Offline outlet.
        QCOMPARE(log.matching(QStringLiteral("/auth/refresh")).size(), 1);
        // Opens the database file directly, as the core no longer has a session to reach it
        // through.
        data::CacheDatabase left(databaseFile);
        const auto orgs = awaitCache<QJsonArray>([&](auto done) { left.readOrgList(core.get(), done); });
        // This sign-out keeps the cached rows, unlike an explicit logout, which empties them.
        QVERIFY(orgs && !orgs->isEmpty());
    }

    void rememberedOrganisationGoneChoosesTheFirstOnce()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("priya@acme.example"));
        // Remembers an organisation id that is not among the user's organisations.
        core->store().workspace().setActiveOrg(QStringLiteral("an-organisation-she-left"));
        int dispatched = 0;
        // Counts setActiveOrg dispatches from here on; the call above happens before the listener
        // is added and is not counted.
        core->store().bus().addListener([&](const config::Action &action) {
            if (action.type == QLatin1String("workspace/setActiveOrg"))
                ++dispatched;
        });
        WorkspaceRuntime *runtime = showWorkspace(*core);
        QVERIFY(runtime);
        // One correction only: the runtime replaces the unknown id once and then keeps it.
        QCOMPARE(dispatched, 1);
        QCOMPARE(core->store().workspace().activeOrgId(), runtime->orgId());
        QCOMPARE(runtime->activeOrganization().value(QLatin1String("name")).toString(), QStringLiteral("Acme"));
    }

    void chatSocketOpensAndSendsTheOutbox()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("lena@acme.example"));
        WorkspaceRuntime *runtime = showWorkspace(*core);
        QVERIFY(runtime);
        QTRY_VERIFY_WITH_TIMEOUT(runtime->chatSocket() && runtime->chatSocket()->connected(), 10000);
        app::UserSession &session = *core->session();
        // The outbox starts on its own once the socket is up; a message is enqueued only after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(session.outbox().isStarted(), 10000);

        // A message enqueued now is sent, and the socket's echo of it leaves nothing pending.
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->homeChannelId().isEmpty(), 10000);
        QSignalSpy sent(&session.outbox(), &data::OutboxRunner::entrySent);
        // The returned id is the one entrySent must report for this entry.
        const QString id = session.outbox().enqueueMessage(
            {runtime->orgId(), runtime->homeChannelId(), {}, QStringLiteral("hello from the workspace test"), {}});
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
        QCOMPARE(sent[0][0].toString(), id);

        // Leaving the workspace closes the socket and empties presence.
        runtime->setActive(false);
        // Deactivating takes effect at once: the socket is gone and presence empty with no wait.
        QVERIFY(runtime->chatSocket() == nullptr);
        QVERIFY(session.presence().onlineUserIds().isEmpty());
    }

    void noOrganisationsMeansOnboarding()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("newcomer@example.org"));
        // The sign-in answer itself flags onboarding, before the gate has started.
        QVERIFY(core->authOperations()->lastRequiresOnboarding());
        config::Router router;
        app::RouteGuard routes(*core, router);
        core->sessionGate().start();
        // The gate and guard then route to onboarding, and no organisation becomes active.
        QTRY_COMPARE_WITH_TIMEOUT(router.path(), QStringLiteral("/onboarding"), 10000);
        QCOMPARE(routes.outlet(), app::RouteGuard::Outlet::Onboarding);
        QVERIFY(core->store().workspace().activeOrgId().isEmpty());
    }

    void unreachableServerWithNothingCachedIsOffline()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("tom@acme.example"));
        }
        auto core = startClient(UNREACHABLE);
        // A stored user is enough for a session, with no request to the server.
        QVERIFY(core->session());
        core->session()->workspace().setActive(true);
        QTRY_COMPARE_WITH_TIMEOUT(core->session()->workspace().state(), WorkspaceRuntime::State::Offline, 10000);
        // Without the user record the next start needs a user fetch, which cannot succeed.
        core->tokens().saveUser(std::nullopt);
        core.reset();

        // A signed-in session without its user record says offline instead of bouncing to sign-in,
        // keeps its tokens, and tries again by itself with a growing delay.
        auto again = startClient(UNREACHABLE);
        config::Router router;
        app::RouteGuard routes(*again, router);
        QSignalSpy retries(&again->sessionGate(), &SessionGate::retryScheduled);
        again->sessionGate().start();
        QTRY_COMPARE_WITH_TIMEOUT(routes.outlet(), app::RouteGuard::Outlet::Offline, 10000);
        // Offline keeps the chat path rather than sending the user to the login path.
        QCOMPARE(router.path(), QStringLiteral("/chat"));
        QVERIFY(again->tokens().hasToken());
        QCOMPARE(retries.count(), 1);
        // The first failure schedules a retry after USER_RETRY_FIRST_MS.
        QCOMPARE(retries[0][0].toInt(), SessionGate::USER_RETRY_FIRST_MS);
        again->sessionGate().retry(); // "Try again"
        QTRY_COMPARE_WITH_TIMEOUT(retries.count(), 2, 10000);
        // Each retry doubles the delay: the first wait is USER_RETRY_FIRST_MS, the second twice
        // that.
        QCOMPARE(retries[1][0].toInt(), 2 * SessionGate::USER_RETRY_FIRST_MS);
        QCOMPARE(routes.outlet(), app::RouteGuard::Outlet::Offline);
    }

    void offlineStartShowsTheCachedWorkspace()
    {
        QString orgId;
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("maya@acme.example"));
            WorkspaceRuntime *online = showWorkspace(*core);
            QVERIFY(online);
            // Kept to compare with the organisation the offline core picks from the cache.
            orgId = online->orgId();
            // The write-back is not awaited; a read queued behind it sees it done.
            auto &database = core->session()->cacheDatabase();
            QTRY_VERIFY_WITH_TIMEOUT(!awaitCache<QJsonArray>([&](auto done) { database.readOrgList(core.get(), done); })
                                          .value_or(QJsonArray())
                                          .isEmpty(),
                                     10000);
        }
        // The second core reaches no server, so Ready here can only come from the cache database.
        auto core = startClient(UNREACHABLE);
        WorkspaceRuntime *offline = showWorkspace(*core);
        QVERIFY(offline);
        QCOMPARE(offline->orgId(), orgId);
        // The channel list comes from the cache database too.
        QTRY_VERIFY_WITH_TIMEOUT(
            !core->session()
                 ->queryCache()
                 .readQueryEntry(QStringLiteral("listMyChannels"), {{QStringLiteral("orgId"), orgId}})
                 .data.toArray()
                 .isEmpty(),
            10000);
    }

    // An offline start with a cached session asks for the organisation list once, whether the
    // cache owner check or the failed request ends first.
    void offlineStartAsksForTheOrganisationsOnce()
    {
        {
            auto core = startClient();
            signIn(*core, QStringLiteral("tom@acme.example"));
            QVERIFY(showWorkspace(*core));
            auto &database = core->session()->cacheDatabase();
            QTRY_VERIFY_WITH_TIMEOUT(!awaitCache<QJsonArray>([&](auto done) { database.readOrgList(core.get(), done); })
                                          .value_or(QJsonArray())
                                          .isEmpty(),
                                     10000);
        }
        // The owner check waits for a database lock another process holds until the request
        // has failed: the slower order of the two.
        sqlite3 *holder = nullptr;
        // Opens the stack's cache file directly and takes an exclusive transaction, so the new
        // core's owner check blocks on it.
        QCOMPARE(sqlite3_open(m_device->filePath(QStringLiteral("cache.sqlite")).toUtf8().constData(), &holder),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        auto core = startClient(UNREACHABLE);
        RequestLog log(core->network());
        const auto organisationLists = [&log] {
            // The regex anchors the whole entry, so only a GET of the list itself, with no query
            // or sub-path, counts.
            return log.requests().filter(QRegularExpression(QStringLiteral("^GET /api/v1/organizations$"))).size();
        };
        config::Router router;
        app::RouteGuard routes(*core, router);
        core->setRouter(&router);
        core->sessionGate().start();
        // The short timeout makes the org request fail and be logged while the lock is still held.
        QTRY_COMPARE_WITH_TIMEOUT(organisationLists(), 1, 4000);
        // The owner check is still blocked, proving the failed request ended first.
        QVERIFY(!core->session()->cacheOwnerConfirmed());
        // Releasing the lock lets the owner check finish.
        QCOMPARE(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);

        WorkspaceRuntime &runtime = core->session()->workspace();
        QTRY_COMPARE_WITH_TIMEOUT(runtime.state(), WorkspaceRuntime::State::Ready, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(runtime.channelsLoaded(), 10000);
        QVERIFY(core->session()->cacheOwnerConfirmed());
        QCOMPARE(routes.outlet(), app::RouteGuard::Outlet::Workspace);
        // Still one: finishing the owner check did not ask for the list again.
        QCOMPARE(organisationLists(), 1);
    }

    // The session ends while one of its requests is on its way and another user signs in at once:
    // the answer, when it comes, reaches neither the next user's query cache nor their database.
    void replyInFlightNeverReachesTheNextUser()
    {
        // Signs the next user in through a separate API client to get their tokens and id without
        // touching this device.
        const testing::TestUser next = ApiClient(m_server).signIn(QStringLiteral("jonas@acme.example"));
        QVERIFY(!next.accessToken.isEmpty());
        auto core = startClient();
        signIn(*core, QStringLiteral("maya@acme.example"));
        WorkspaceRuntime *runtime = showWorkspace(*core);
        QVERIFY(runtime);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->homeChannelId().isEmpty(), 10000);
        const QString orgId = runtime->orgId();
        const QString channelId = runtime->homeChannelId();
        const QJsonObject args{{QStringLiteral("orgId"), orgId}, {QStringLiteral("channelId"), channelId}};
        const QString messagesPath = QStringLiteral("/channels/") + channelId + QStringLiteral("/messages");
        RequestLog log(core->network());

        // Starts the messages query without waiting; the log attached just before sees its
        // request.
        core->session()->queryCache().startEndpoint(QStringLiteral("listMessages"), args, true, nullptr, {});
        // The session is dropped at once, before the reply can arrive.
        core->store().auth().sessionRejected();
        QVERIFY(!core->session());
        core->tokens().storeTokens(next.accessToken, next.refreshToken);
        // Storing the next user's tokens and then setting the user creates a new session at once.
        core->store().auth().setUser(
            {{QStringLiteral("id"), next.id}, {QStringLiteral("email"), QStringLiteral("jonas@acme.example")}});
        app::UserSession *session = core->session();
        QVERIFY(session);
        QCOMPARE(session->userId(), next.id);

        // The old request still completes; waiting for it gives its reply the chance to be stored.
        QTRY_COMPARE_WITH_TIMEOUT(log.matching(messagesPath).size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(session->cacheOwnerConfirmed(), 10000);
        const auto stored = awaitCache<data::CacheMessagePage>([&](auto done) {
            session->cacheDatabase().readMessagePage(channelId, 1000, std::nullopt, core.get(), done);
        });
        QVERIFY(stored);
        // Nothing stored for the channel and the query entry never filled: the old user's reply
        // was discarded.
        QVERIFY(stored->items.isEmpty());
        QCOMPARE(session->queryCache().readQueryEntry(QStringLiteral("listMessages"), args).status,
                 api::QueryStatus::Uninitialized);
    }

    // Signing out with a request on its way: the device keeps nothing of the user, and the answer
    // that arrives afterwards is not stored for the user who signs in next.
    void signOutWithReplyInFlight()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("maya@acme.example"));
        WorkspaceRuntime *runtime = showWorkspace(*core);
        QVERIFY(runtime);
        QTRY_VERIFY_WITH_TIMEOUT(!runtime->homeChannelId().isEmpty(), 10000);
        const QString orgId = runtime->orgId();
        const QString channelId = runtime->homeChannelId();
        RequestLog log(core->network());
        const QString databaseFile = core->session()->cacheDatabase().filePath();

        core->session()->queryCache().startEndpoint(
            QStringLiteral("listMessages"),
            {{QStringLiteral("orgId"), orgId}, {QStringLiteral("channelId"), channelId}}, true, nullptr, {});
        // Waits for logoutUser to finish through its callback while the messages request is still
        // pending.
        QVERIFY(settle([&](auto done) { core->authOperations()->logoutUser(done); }));
        QVERIFY(!core->session());
        {
            // Read from the file directly: logout emptied the cached org list.
            data::CacheDatabase left(databaseFile);
            const auto orgs = awaitCache<QJsonArray>([&](auto done) { left.readOrgList(core.get(), done); });
            QVERIFY(orgs && orgs->isEmpty());
        }

        // Same core, next user, with the old reply possibly still on its way.
        signIn(*core, QStringLiteral("jonas@acme.example"));
        app::UserSession *session = core->session();
        QVERIFY(session);
        QTRY_VERIFY_WITH_TIMEOUT(
            !log.matching(QStringLiteral("/channels/") + channelId + QStringLiteral("/messages")).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(session->cacheOwnerConfirmed(), 10000);
        const auto stored = awaitCache<data::CacheMessagePage>([&](auto done) {
            session->cacheDatabase().readMessagePage(channelId, 1000, std::nullopt, core.get(), done);
        });
        QVERIFY(stored);
        QVERIFY(stored->items.isEmpty());
    }

    // While the owner check cannot wipe the previous user's data, nothing of it is hydrated and
    // the outbox stays stopped; once a later check wipes it, the workspace starts from nothing.
    void failedOwnerCheckReadsNothing()
    {
        QString databaseFile;
        {
            // An offline core whose session comes from tokens and a user id set by hand, no server
            // involved.
            auto core = startClient(UNREACHABLE);
            core->tokens().storeTokens(QStringLiteral("a"), QStringLiteral("r"));
            core->store().auth().setUser({{QStringLiteral("id"), QStringLiteral("user-a")}});
            app::UserSession *first = core->session();
            QVERIFY(first);
            // Owner confirmed for user-a before anything is written, so the rows below are
            // user-a's.
            QTRY_VERIFY_WITH_TIMEOUT(first->cacheOwnerConfirmed(), 10000);
            const QJsonArray channels{
                QJsonObject{{QStringLiteral("id"), QStringLiteral("chan-a")},
                            {QStringLiteral("organization_id"), QStringLiteral("org-a")},
                            {QStringLiteral("name"), QStringLiteral("first-users-channel")},
                            {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00.000Z")}}};
            // Writes one channel of org-a as user-a's cached data.
            QVERIFY(awaitCache<data::CacheDone>([&](auto done) {
                first->cacheDatabase().replaceOrgChannels(QStringLiteral("org-a"), channels, core.get(), done);
            }));
            core->store().workspace().setActiveOrg(QStringLiteral("org-a"));
            databaseFile = first->cacheDatabase().filePath();
            // The device as another user's sign-in leaves it: their tokens and their user record.
            core->secrets().setValue(QString::fromLatin1(config::keys::TOKEN_USER), QStringLiteral("user-b"));
            core->tokens().saveUser(QJsonObject{{QStringLiteral("id"), QStringLiteral("user-b")}});
        }

        // Another process holds the database's write lock, so the wipe cannot happen.
        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open(databaseFile.toUtf8().constData(), &holder), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        auto core = startClient(UNREACHABLE);
        app::UserSession *session = core->session();
        QVERIFY(session);
        // The session belongs to user-b while the database still holds user-a's rows, so the owner
        // check must wipe before any use.
        QCOMPARE(session->userId(), QStringLiteral("user-b"));
        QSignalSpy failed(session, &app::UserSession::cacheOwnerCheckFailed);
        session->workspace().setActive(true);
        // Up to 20 s for the check to give up while the lock is held.
        QVERIFY(failed.wait(20000));
        const QJsonObject orgArgs{{QStringLiteral("orgId"), QStringLiteral("org-a")}};
        QVERIFY(!session->cacheOwnerConfirmed());
        QVERIFY(!session->outbox().isStarted());
        // The channel list was not filled from user-a's rows.
        QCOMPARE(session->queryCache().readQueryEntry(QStringLiteral("listMyChannels"), orgArgs).status,
                 api::QueryStatus::Uninitialized);
        // A failed check leaves a retry pending.
        QVERIFY(session->isCacheOwnerRetryPending());

        QCOMPARE(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);
        // Retried by hand after the lock is released; the wipe can now run and the check confirm
        // user-b.
        session->retryCacheOwnerCheck();
        QTRY_VERIFY_WITH_TIMEOUT(session->cacheOwnerConfirmed(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(session->outbox().isStarted(), 10000);
        const auto left = awaitCache<QJsonArray>(
            [&](auto done) { session->cacheDatabase().readOrgChannels(QStringLiteral("org-a"), core.get(), done); });
        QVERIFY(left);
        // org-a's channel was wiped, so the workspace starts from nothing.
        QVERIFY(left->isEmpty());
        // Still uninitialized: nothing was filled from the wiped database.
        QCOMPARE(session->queryCache().readQueryEntry(QStringLiteral("listMyChannels"), orgArgs).status,
                 api::QueryStatus::Uninitialized);
    }

    // The session's taskbar badge follows the unread total of the shown workspace's channels that
    // are not muted, draws only when the total changes, and clears the overlay at zero.
    void taskbarBadge()
    {
        auto core = startClient();
        signIn(*core, QStringLiteral("maya@acme.example"));
        WorkspaceRuntime *runtime = showWorkspace(*core);
        QVERIFY(runtime);
        QTRY_VERIFY_WITH_TIMEOUT(runtime->channelsLoaded(), 10000);
        testing::TestDesktop desktop;
        QList<int> drawn;
        // Gives the session's badge a test desktop and a painter that logs each total it draws.
        core->session()->taskbarBadge().setDesktop(&desktop, [&drawn](int total) {
            drawn << total;
            return QImage(32, 32, QImage::Format_RGBA8888);
        });
        const QJsonObject args{{QStringLiteral("orgId"), runtime->orgId()}};
        // Writes a listMyChannels result for the active org: one normal channel and one muted one
        // whose unread count never adds to the total.
        auto channelsWithUnread = [&](int unread, int mutedUnread) {
            const QJsonArray channels{
                QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("unread_count"), unread}},
                QJsonObject{{QStringLiteral("id"), QStringLiteral("m")},
                            {QStringLiteral("unread_count"), mutedUnread},
                            {QStringLiteral("is_muted"), true}}};
            core->session()->queryCache().upsertQueryResult(QStringLiteral("listMyChannels"), args, channels);
        };
        channelsWithUnread(3, 0); // a known starting point
        // Clears the records so only changes after the starting total of 3 are checked.
        desktop.badgeCounts.clear();
        drawn.clear();

        channelsWithUnread(7, 50);
        channelsWithUnread(7, 60); // the same total: nothing is drawn again
        channelsWithUnread(100, 0);
        channelsWithUnread(0, 5);
        // Trace: 3 to 7 sets and draws 7; 7 again (muted 60 ignored) does nothing; 100 sets and
        // draws 100; 0 (muted 5 ignored) sets 0 without drawing and nulls the overlay.
        QCOMPARE(desktop.badgeCounts, (QList<int>{7, 100, 0}));
        QCOMPARE(drawn, (QList<int>{7, 100}));
        QVERIFY(desktop.overlays.last().isNull());
    }

    // In the first row b wins on its later message although it was created earlier; in the second
    // a null last_message_at counts as none and the newer creation wins; no channels gives an
    // empty id.
    void homeChannel_data()
    {
        QTest::addColumn<QByteArray>("channels");
        QTest::addColumn<QString>("home");
        QTest::newRow("latest message wins")
            << QByteArray(R"([{"id":"a","last_message_at":"2026-01-02T00:00:00.000Z","created_at":"2026-01-01"},
                              {"id":"b","last_message_at":"2026-01-03T00:00:00.000Z","created_at":"2025-01-01"}])")
            << "b";
        QTest::newRow("no messages: newest created")
            << QByteArray(R"([{"id":"a","created_at":"2026-01-01T00:00:00.000Z"},
                              {"id":"b","created_at":"2026-01-05T00:00:00.000Z","last_message_at":null}])")
            << "b";
        QTest::newRow("none") << QByteArray("[]") << "";
    }

    void homeChannel()
    {
        QFETCH(QByteArray, channels);
        // fromJson of an empty list gives an empty array, for which homeChannelOf returns an empty
        // string.
        QTEST(WorkspaceRuntime::homeChannelOf(QJsonDocument::fromJson(channels).array()), "home");
    }
};

QTEST_MAIN(WorkspaceTests)
#include "tst_workspace.moc"
