/*
 * Tests the client's sign-in and session handling: token and user storage, restoring, verifying
 * and ending a session, fetching the user record with retries and backoff, and two running copies
 * of the program sharing one device's storage. A few smaller parts are checked too: router change
 * signals, workspace keys, the loopback redirect listener and the stage order of the action bus.
 * core() destroys any previous ClientCore and builds a new one from the same files in m_dir, so a
 * second call stands for a restart of the program. The sign-in server calls are answered
 * in-process by FakeEndpoints. Other requests go to local HttpFixture servers or to an origin
 * where nothing listens. cleanup() removes the two storage files after each test, and run() waits
 * for an AuthOperations callback.
 */
#include "../common/HttpFixture.h"
#include "../outbox/OutboxTestClient.h"

#include "api/RequestLayer.h"
#include "app/ClientCore.h"
#include "app/RouteGuard.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "config/Config.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "config/SecretStore.h"
#include "config/StorageKeys.h"
#include "data/WorkspaceSlice.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/LoopbackListener.h"
#include "session/SessionGate.h"
#include "session/TokenStore.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu;
using vantu::testing::HttpAnswer;
using vantu::testing::HttpExchange;
using vantu::testing::HttpFixture;

namespace {
// The user ids "u1" and "u2" are what the tests expect to see recorded as the tokens' owner under
// TOKEN_USER.
const QJsonObject ALICE{{QStringLiteral("id"), QStringLiteral("u1")},
                        {QStringLiteral("full_name"), QStringLiteral("Alice")}};
const QJsonObject BOB{{QStringLiteral("id"), QStringLiteral("u2")},
                      {QStringLiteral("full_name"), QStringLiteral("Bob")}};
// The secrets key that names which user the stored tokens belong to.
const QString TOKEN_USER = QString::fromLatin1(config::keys::TOKEN_USER);

// Server calls the sign-in operations make, answered by the test.
struct FakeEndpoints
{
    // By default get-me answers Alice, the code request succeeds, and verification returns the
    // tokens A1/R1 and asks for onboarding. Tests change these fields after calling core().
    session::CallResult me{true, ALICE, {}};
    session::CallResult otp{true, QJsonObject(), {}};
    session::CallResult verify{true,
                               QJsonObject{{QStringLiteral("access_token"), QStringLiteral("A1")},
                                           {QStringLiteral("refresh_token"), QStringLiteral("R1")},
                                           {QStringLiteral("requires_onboarding"), true}},
                               {}};
    // Counts get-me calls made through make(). Tests use it to check whether a start fetched the
    // user record, and how many retries ran.
    int getMeCalls = 0;
    // The access token as stored at the moment get-me is called. This shows whether tokens were
    // saved before the user record was asked for. It is empty when tokens is null.
    QString tokenSeenByGetMe;
    session::TokenStore *tokens = nullptr;

    // The three lambdas are get-me, send code and verify, in that order. Each one replies inside
    // the call, so a test can check counts right after start() or retry() returns. They capture
    // this, so the FakeEndpoints object must outlive the core that holds them.
    session::AuthEndpoints make()
    {
        return {[this](session::CallReply reply) {
                    ++getMeCalls;
                    tokenSeenByGetMe = tokens ? tokens->accessToken() : QString();
                    reply(me);
                },
                [this](const QString &, session::CallReply reply) { reply(otp); },
                [this](const QString &, const QString &, session::CallReply reply) {
                    reply(verify);
                }};
    }
};
} // namespace

class SessionTests : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<app::ClientCore> m_core;
    FakeEndpoints m_fake;

    // Local storage, secrets and the cache database, in that order. The first is the file
    // storedUserRecord() reads back.
    app::ClientCore::Paths paths() const
    {
        return {m_dir.filePath(QStringLiteral("ls.json")), m_dir.filePath(QStringLiteral("s.json")),
                m_dir.filePath(QStringLiteral("cache.sqlite"))};
    }

    // Each call destroys the previous core, so a reference from an earlier call is left dangling.
    // Tests keep such references in an inner block, or stop using them. Port 9 is the default
    // origin, and nothing listens there.
    app::ClientCore &core(const QString &origin = QStringLiteral("http://127.0.0.1:9"))
    {
        m_core.reset(); // one core on the device at a time, as one program would be
        m_core = std::make_unique<app::ClientCore>(config::ClientConfig::forServer(origin), paths());
        // Assigning in place keeps m_fake at the same address the lambdas capture, and resets the
        // counters and the default answers for each new core.
        m_fake = FakeEndpoints();
        // The fake must point at this core's token store before its endpoints are installed, or
        // tokenSeenByGetMe would read the destroyed core's store.
        m_fake.tokens = &m_core->tokens();
        m_core->installAuthEndpoints(m_fake.make());
        return *m_core;
    }

    // The user record on the device as a start of the program would read it.
    QJsonObject storedUserRecord() const
    {
        // Reading a fresh LocalStorage from the file shows what is on disk, not what a running
        // core holds in memory.
        const config::LocalStorage fresh(paths().localStorageFile);
        // A missing or unparsable value gives an empty object, which the data rows use to mean
        // that no record is left.
        return QJsonDocument::fromJson(fresh.value(QString::fromLatin1(config::keys::USER_DATA)).toUtf8()).object();
    }

    // Another running copy of the program on the same device, beside m_core, answered by `fake`.
    std::unique_ptr<app::ClientCore> otherCopy(FakeEndpoints &fake,
                                               const QString &origin = QStringLiteral("http://127.0.0.1:9"))
    {
        // Shares paths() with m_core, so both copies read and write the same storage. The caller
        // owns the result and must keep fake alive longer than it.
        auto copy = std::make_unique<app::ClientCore>(config::ClientConfig::forServer(origin), paths());
        fake.tokens = &copy->tokens();
        copy->installAuthEndpoints(fake.make());
        return copy;
    }

    // Reports the bool that the operation passed to its callback. qWaitFor keeps the event loop
    // running for up to 5000 ms. If the callback never comes, qFatal ends the whole test program,
    // not just this test.
    static bool run(const std::function<void(session::AuthOperations::Done)> &operation)
    {
        bool finished = false, fulfilled = false;
        operation([&](bool ok) {
            finished = true;
            fulfilled = ok;
        });
        if (!QTest::qWaitFor([&] { return finished; }, 5000))
            qFatal("operation did not settle");
        return fulfilled;
    }

private slots:
    // Runs after every test function and every data row. The cache database file is left in place.
    void cleanup()
    {
        m_core.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("ls.json")));
        QFile::remove(m_dir.filePath(QStringLiteral("s.json")));
    }

    void tokenStoreKeys()
    {
        auto &tokens = core().tokens();
        auto &secrets = m_core->secrets();
        QVERIFY(!tokens.hasToken());
        // One call writes the access token under both access_token and auth_token, as the next
        // checks show.
        tokens.storeTokens(QStringLiteral("A"), QStringLiteral("R"));
        QCOMPARE(secrets.value(QStringLiteral("access_token")), QStringLiteral("A"));
        QCOMPARE(secrets.value(QStringLiteral("auth_token")), QStringLiteral("A"));
        QCOMPARE(secrets.value(QStringLiteral("refresh_token")), QStringLiteral("R"));
        // std::nullopt for the refresh token leaves the stored "R" untouched.
        tokens.storeTokensIfPresent(QStringLiteral("B"), std::nullopt);
        QCOMPARE(tokens.refreshToken(), QStringLiteral("R"));
        secrets.remove({QStringLiteral("access_token")});
        QCOMPARE(tokens.accessToken(), QStringLiteral("B")); // falls back to the older key
        tokens.saveUser(ALICE);
        QCOMPARE(tokens.loadUser().value(), ALICE);
        // Clears the tokens and the user record together.
        tokens.clearSession();
        QVERIFY(!tokens.hasToken());
        QVERIFY(tokens.refreshToken().isEmpty());
        QVERIFY(!tokens.loadUser());
        // Nothing secret may land in plain local storage.
        QVERIFY(!m_core->storage().getItem(QStringLiteral("access_token")));
    }

    // Tokens written before they named their user go on working: they belong to the stored user
    // record's user, or to the user the first user record names; a record of another user than
    // the tokens' is fetched anew.
    void storedTokensGetTheirUser_data()
    {
        QTest::addColumn<QString>("tokensOf"); // the user the stored tokens name; empty: none
        QTest::addColumn<bool>("aliceRecord"); // Alice's user record is stored
        QTest::addColumn<QJsonObject>("me");   // what the server says the tokens' user is
        QTest::addColumn<bool>("fetched");     // the start fetches the user record
        // Unnamed tokens take the stored record's user without a fetch. With no record they fetch
        // one. Tokens named u2 ignore Alice's record, fetch, and get Bob.
        QTest::newRow("unnamed, with the user record") << QString() << true << ALICE << false;
        QTest::newRow("unnamed, no user record") << QString() << false << ALICE << true;
        QTest::newRow("named, with that user's record") << "u1" << true << ALICE << false;
        QTest::newRow("named, another user's record left beside") << "u2" << true << BOB << true;
    }

    void storedTokensGetTheirUser()
    {
        QFETCH(QString, tokensOf);
        QFETCH(bool, aliceRecord);
        QFETCH(QJsonObject, me);
        QFETCH(bool, fetched);
        {
            // This core only seeds storage, and its reference goes out of scope before the next
            // core() call, which stands for the restart.
            auto &before = core();
            QHash<QString, std::optional<QString>> stored{{QStringLiteral("access_token"), QStringLiteral("A")},
                                                          {QStringLiteral("refresh_token"), QStringLiteral("R")}};
            // Leaving TOKEN_USER out models tokens written before they named their user.
            if (!tokensOf.isEmpty())
                stored.insert(TOKEN_USER, tokensOf);
            before.secrets().update(stored);
            if (aliceRecord)
                before.tokens().saveUser(ALICE);
        }
        auto &c = core();
        m_fake.me = {true, me, {}};
        QVERIFY(c.store().auth().isAuthenticated());
        // A user is known at start only when the stored record matches, or may be taken to match,
        // the tokens' owner.
        QCOMPARE(c.store().auth().hasUser(), !fetched);
        c.sessionGate().start();
        QCOMPARE(m_fake.getMeCalls, fetched ? 1 : 0);
        QCOMPARE(m_fake.tokenSeenByGetMe, fetched ? QStringLiteral("A") : QString());
        QCOMPARE(c.store().auth().user(), me);
        // Whatever the row, the tokens end up named after the user the server confirmed.
        QCOMPARE(c.secrets().value(TOKEN_USER), me.value(QStringLiteral("id")).toString());
        QCOMPARE(c.tokens().accessToken(), QStringLiteral("A"));
        QVERIFY(c.session());
    }

    // A sign-in names the tokens' user as soon as the user record arrives.
    void signInNamesTheTokensUser()
    {
        auto &c = core();
        QString namedDuringGetMe = QStringLiteral("not asked");
        auto endpoints = m_fake.make();
        // Wraps the get-me lambda to read TOKEN_USER at the moment it is called. It is expected
        // empty then, so the owner is named only once the user record arrives, not when the tokens
        // are stored.
        endpoints.getMeForced = [&, getMe = endpoints.getMeForced](session::CallReply reply) {
            namedDuringGetMe = c.secrets().value(TOKEN_USER);
            getMe(std::move(reply));
        };
        c.installAuthEndpoints(endpoints);
        QVERIFY(run([&](auto done) {
            c.authOperations()->verifyLoginOtp(QStringLiteral("a@b.c"), QStringLiteral("123456"), done);
        }));
        QCOMPARE(namedDuringGetMe, QString());
        QCOMPARE(c.secrets().value(TOKEN_USER), QStringLiteral("u1"));
        QCOMPARE(core().tokens().owner(), QStringLiteral("u1")); // and after a restart
    }

    // Two running copies on one device: when the second signs in to another account, the first
    // sends nothing more with the stored tokens, signs itself out and leaves the other account's
    // session, user record and cached chats in place, also when it is then signed out.
    void copyOfAnotherAccountSignsItselfOut()
    {
        // Everything the first copy sends, with its credentials; each copy has its own server.
        QList<QByteArray> sentByFirst;
        // Logs target, bearer and body of every request the first copy sends. Only "Bearer A1"
        // gets a 200; anything else gets a 401.
        HttpFixture server([&](const HttpExchange &request) {
            const QByteArray bearer = request.headers.value("authorization");
            sentByFirst << request.target + ' ' + bearer + ' ' + request.body;
            return bearer == "Bearer A1" ? HttpAnswer{200, "[]", {}} : HttpAnswer{401, R"({"detail":"no"})", {}};
        });
        HttpFixture secondServer([](const HttpExchange &) { return HttpAnswer{200, "[]", {}}; });
        auto &first = core(server.baseUrl());
        FakeEndpoints bob;
        bob.me = {true, BOB, {}};
        bob.verify = {true,
                      QJsonObject{{QStringLiteral("access_token"), QStringLiteral("B1")},
                                  {QStringLiteral("refresh_token"), QStringLiteral("RB")}},
                      {}};
        // Built before the first copy stores anything, so it starts signed out while still sharing
        // the same files.
        auto second = otherCopy(bob, secondServer.baseUrl()); // signed out
        first.tokens().storeTokens(QStringLiteral("A1"), QStringLiteral("RA"));
        first.store().auth().setUser(ALICE);
        QVERIFY(first.session());
        QVERIFY(!second->store().auth().isAuthenticated());

        // Bob's sign-in writes B1/RB over the shared secrets that still hold Alice's tokens.
        QVERIFY(run([&](auto done) {
            second->authOperations()->verifyLoginOtp(QStringLiteral("b@b.c"), QStringLiteral("1"), done);
        }));
        QCOMPARE(second->store().auth().user(), BOB);

        // The first copy must reach its server, since sentByFirst is not empty, yet never carry B1
        // or RB. So its request is refused.
        std::optional<api::ApiResult> answer;
        first.requests().apiRequest(QStringLiteral("/users/me"), this, [&](const api::ApiResult &r) { answer = r; });
        QTRY_VERIFY(answer);
        QVERIFY(!answer->ok());
        QVERIFY(!sentByFirst.isEmpty());
        for (const QByteArray &sent : std::as_const(sentByFirst))
            QVERIFY2(!sent.contains("B1") && !sent.contains("RB"), sent.constData());
        // The sign-out happens later, not inside the failing request, hence the polling check.
        QTRY_VERIFY(!first.store().auth().isAuthenticated());
        QVERIFY(!first.store().auth().hasUser());
        QVERIFY(!first.session());

        // The other account is untouched.
        QCOMPARE(second->tokens().accessToken(), QStringLiteral("B1"));
        QCOMPARE(second->tokens().refreshToken(), QStringLiteral("RB"));
        QCOMPARE(storedUserRecord(), BOB);
        QVERIFY(second->store().auth().isAuthenticated());
        QVERIFY(second->session());

        bool wiped = false;
        // Expected not to fire here: the first copy has already signed out, and the shared storage
        // now belongs to Bob.
        first.authOperations()->setOnSignedOut([&] { wiped = true; });
        QVERIFY(run([&](auto done) { first.authOperations()->logoutUser(done); }));
        QVERIFY(!wiped);
        // The refresh cookie now is the other account's: its server session is not ended either.
        QCOMPARE(server.countOf("POST", "/api/v1/auth/logout"), 0);
        QCOMPARE(second->tokens().accessToken(), QStringLiteral("B1"));
        QCOMPARE(storedUserRecord(), BOB);
        // Only the first copy's own view is emptied, while Bob's tokens stay in the files.
        QVERIFY(first.tokens().accessToken().isEmpty());
    }

    // Signing out removes this copy's session, and spares newer tokens another copy has stored:
    // its own user's renewed ones, or another account's.
    void signOutSparesAnotherCopysTokens_data()
    {
        // "", "renewed" or "other account": what a second copy did between the first copy's
        // sign-in and its sign-out.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QJsonObject>("recordLeft"); // empty: none
        QTest::newRow("nothing changed") << "" << true << QJsonObject();
        QTest::newRow("the same user renewed them in another copy") << "renewed" << false << ALICE;
        QTest::newRow("another account signed in in another copy") << "other account" << false << BOB;
    }

    void signOutSparesAnotherCopysTokens()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, removed);
        FakeEndpoints fake;
        auto &first = core();
        std::unique_ptr<app::ClientCore> second;
        // Created before the first copy stores tokens, so it starts signed out. In the "renewed"
        // row the copy is created after, and so starts signed in as Alice.
        if (meanwhile == QLatin1String("other account"))
            second = otherCopy(fake); // started signed out
        first.tokens().storeTokens(QStringLiteral("A1"), QStringLiteral("RA"));
        first.store().auth().setUser(ALICE);
        if (meanwhile == QLatin1String("renewed")) {
            second = otherCopy(fake); // started signed in as Alice
            // A2/RA2 replace Alice's tokens in the shared secrets, as a token refresh in that copy
            // would.
            second->tokens().storeTokensIfPresent(QStringLiteral("A2"), QStringLiteral("RA2"));
        } else if (second) {
            second->tokens().storeTokens(QStringLiteral("B1"), QStringLiteral("RB"));
            second->store().auth().setUser(BOB);
        }
        bool wiped = false;
        first.authOperations()->setOnSignedOut([&] { wiped = true; });
        QVERIFY(run([&](auto done) { first.authOperations()->logoutUser(done); }));
        // The sign-out hook fires only when the stored tokens are still the ones this copy wrote.
        QCOMPARE(wiped, removed);
        QVERIFY(!first.store().auth().isAuthenticated());
        QVERIFY(first.tokens().accessToken().isEmpty());
        // Read straight from the secrets: empty when removed, otherwise A2 or B1, which the second
        // copy must still read as its own.
        const QString accessLeft = first.secrets().value(QStringLiteral("access_token"));
        QCOMPARE(accessLeft.isEmpty(), removed);
        QTEST(storedUserRecord(), "recordLeft");
        if (second) {
            QCOMPARE(second->tokens().accessToken(), accessLeft);
            QVERIFY(second->store().auth().isAuthenticated());
        }
    }

    // Copies signed in to different accounts share the cache database, outbox included: each
    // sends only the messages written for its own user.
    void outboxSendsOnlyItsUsersMessages()
    {
        // Every request gets a 201 with a message body, and only POST bodies are kept, to count
        // what was sent.
        QList<QByteArray> posted;
        HttpFixture server([&](const HttpExchange &request) {
            if (request.method == "POST")
                posted << request.body;
            return HttpAnswer{201, R"({"id":"m1","channel_id":"c1"})", {}};
        });
        // A separate directory from m_dir. Both clients use it, so they share one cache database
        // and its outbox.
        QTemporaryDir device;
        OutboxTestClient alice(device.path(), server.baseUrl());
        OutboxTestClient bob(device.path(), server.baseUrl());
        alice.runner->setUserId(QStringLiteral("u1"));
        bob.runner->setUserId(QStringLiteral("u2"));
        // Written while Alice's outbox is not running yet.
        const QString written = alice.enqueue(textMessage(QStringLiteral("c1"), QStringLiteral("from alice")));
        QVERIFY(!written.isEmpty());

        // Bob's outbox must start, go idle, send nothing, and not even list Alice's entry.
        QSignalSpy bobStarted(bob.runner.get(), &data::OutboxRunner::outboxStarted);
        bob.runner->startOutbox(&bob.slice);
        QVERIFY(bobStarted.wait(10000));
        QVERIFY(bob.waitIdle());
        QVERIFY(posted.isEmpty());
        QVERIFY(!bob.slice.entry(written));

        // Only Alice's runner sends it: exactly one POST, carrying her text.
        QSignalSpy sent(alice.runner.get(), &data::OutboxRunner::entrySent);
        alice.runner->startOutbox(&alice.slice);
        QVERIFY(sent.wait(10000));
        QCOMPARE(posted.size(), 1);
        QVERIFY(posted[0].contains("from alice"));
    }

    void unreadableStoredUserIsNone()
    {
        auto &c = core();
        // Broken JSON stored directly under the user key must read as no user at all, not as an
        // error.
        c.storage().setItem(QString::fromLatin1(config::keys::USER_DATA), QStringLiteral("{broken"));
        QVERIFY(!c.tokens().loadUser());
    }

    void initialAuthState_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("bootstrapped");
        QTest::addColumn<bool>("hasUser");
        // Being authenticated follows the token alone. hasUser needs both the token and the
        // record, so a user record without a token counts for nothing.
        QTest::newRow("token and user") << true << true << true << true << true;
        QTest::newRow("token without user") << true << false << true << true << false;
        QTest::newRow("user without token") << false << true << false << false << false;
        QTest::newRow("nothing") << false << false << false << false << false;
    }

    void initialAuthState()
    {
        QFETCH(bool, token);
        QFETCH(bool, user);
        {
            auto &c = core();
            if (token)
                c.tokens().storeTokens(QStringLiteral("A"), QStringLiteral("R"));
            if (user)
                c.tokens().saveUser(ALICE);
        }
        auto &auth = core().store().auth();
        QTEST(auth.isAuthenticated(), "authenticated");
        QTEST(auth.bootstrapped(), "bootstrapped");
        QTEST(auth.hasUser(), "hasUser");
        QVERIFY(!auth.isLoading());
        QVERIFY(auth.error().isEmpty());
    }

    void restoreFromCookie()
    {
        // Every reply sets the refresh cookie, and only the refresh path also returns an access
        // token.
        HttpFixture server([](const HttpExchange &request) {
            HttpAnswer response;
            if (request.path() == "/api/v1/auth/refresh")
                response.body = R"({"access_token":"fresh"})";
            response.headers.append(qMakePair(
                QByteArray("Set-Cookie"), QByteArray("vantu_refresh=r2; Max-Age=3600; Path=/api/v1/auth; HttpOnly")));
            return response;
        });
        auto &c = core(server.baseUrl());
        // An empty access token with a kept refresh token: restoring must rely on the cookie, not
        // on a bearer token.
        c.tokens().storeTokensIfPresent(QString(), QStringLiteral("kept"));
        QVERIFY(run([&](auto done) { c.authOperations()->restoreSession(done); }));
        QVERIFY(c.store().auth().isAuthenticated());
        QVERIFY(c.store().auth().bootstrapped());
        QCOMPARE(c.tokens().accessToken(), QStringLiteral("fresh"));
        // The refresh reply carried no refresh token, so the stored one is left as it was.
        QCOMPARE(c.tokens().refreshToken(), QStringLiteral("kept"));
        QCOMPARE(m_fake.getMeCalls, 1);
        // One request, the cookie refresh POST with no Authorization header. The user record comes
        // from the fake, not from this server.
        QCOMPARE(server.received.size(), 1);
        QCOMPARE(server.received[0].method, QByteArray("POST"));
        QVERIFY(!server.received[0].headers.contains("authorization"));

        // The cookie from the reply goes back on the logout request, and survives a restart.
        QVERIFY(run([&](auto done) { c.authOperations()->logoutUser(done); }));
        QCOMPARE(server.received[1].path(), QByteArray("/api/v1/auth/logout"));
        QVERIFY(server.received[1].headers.value("cookie").contains("vantu_refresh=r2"));
        // The cookie jar is kept in the secrets under COOKIE_JAR, which is how the cookie outlives
        // a restart.
        QVERIFY(m_core->secrets().value(QString::fromLatin1(config::keys::COOKIE_JAR)).contains("vantu_refresh"));
    }

    void restoreFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no cookie") << 401 << QByteArray(R"({"detail":"no session"})");
        QTest::newRow("no token in reply") << 200 << QByteArray(R"({"access_token":""})");
        QTest::newRow("malformed reply") << 200 << QByteArray("<html>");
    }

    void restoreFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Every request gets the same status and body from the row.
        HttpFixture server([&](const HttpExchange &) { return HttpAnswer{status, body, {}}; });
        auto &c = core(server.baseUrl());
        QSignalSpy booted(&c.store().auth(), &session::AuthSlice::bootstrappedChanged);
        // A failed restore still reports success to its callback. The failure shows only in the
        // auth state.
        QVERIFY(run([&](auto done) { c.authOperations()->restoreSession(done); }));
        QVERIFY(!c.store().auth().isAuthenticated());
        QVERIFY(c.store().auth().bootstrapped());
        // Bootstrapped is announced exactly once, and no user record is requested.
        QCOMPARE(booted.count(), 1);
        QCOMPARE(m_fake.getMeCalls, 0);
    }

    void restoreOffline()
    {
        auto &c = core(); // nothing listens on port 9
        // A connection that fails ends the same way as a refused restore: bootstrapped and signed
        // out.
        QVERIFY(run([&](auto done) { c.authOperations()->restoreSession(done); }));
        QVERIFY(c.store().auth().bootstrapped());
        QVERIFY(!c.store().auth().isAuthenticated());
    }

    void verifyStoresTokensBeforeGetMe()
    {
        auto &c = core();
        auto &auth = c.store().auth();
        QSignalSpy loading(&auth, &session::AuthSlice::isLoadingChanged);
        QVERIFY(run([&](auto done) {
            c.authOperations()->verifyLoginOtp(QStringLiteral("a@b.c"), QStringLiteral("123456"), done);
        }));
        // A1 seen during get-me proves the tokens were stored before the user record was fetched.
        QCOMPARE(m_fake.tokenSeenByGetMe, QStringLiteral("A1"));
        QVERIFY(auth.isAuthenticated());
        QCOMPARE(auth.user(), ALICE);
        QVERIFY(!auth.isLoading());
        // Loading goes on and then off again, so it changes exactly twice.
        QCOMPARE(loading.count(), 2);
        QVERIFY(c.authOperations()->lastRequiresOnboarding());
        // The user record is also written to storage, so the next start knows the user.
        QCOMPARE(c.tokens().loadUser().value(), ALICE);
        QCOMPARE(c.tokens().refreshToken(), QStringLiteral("R1"));
    }

    void failedStepsSetTheErrorText_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("authenticatedAfter");
        QTest::newRow("otp with detail") << "send" << QJsonValue(QJsonObject{{"detail", "Too many codes"}})
                                         << "Too many codes" << false;
        // When both fields are present, "message" wins over "detail". With no body, each step
        // falls back to its own fixed text.
        QTest::newRow("otp message first")
            << "send" << QJsonValue(QJsonObject{{"detail", "d"}, {"message", "m"}}) << "m" << false;
        QTest::newRow("otp no body") << "send" << QJsonValue() << "Failed to send OTP" << false;
        QTest::newRow("verify refused") << "verify" << QJsonValue(QJsonObject{{"detail", "Invalid code"}})
                                        << "Invalid code" << false;
        QTest::newRow("verify then getMe fails") << "verify-me" << QJsonValue() << "OTP verification failed" << false;
        // This row's authenticatedAfter column is not read. The external case is compared with the
        // state before the call instead.
        QTest::newRow("external getMe fails") << "external" << QJsonValue() << "Couldn't finish signing in" << true;
    }

    void failedStepsSetTheErrorText()
    {
        QFETCH(QString, operation);
        QFETCH(QJsonValue, body);
        if (operation == QLatin1String("external"))
            core().tokens().storeTokens(QStringLiteral("A"), QStringLiteral("R")); // stored by the browser flow
        auto *ops = core().authOperations();                                       // a fresh start sees what was stored
        const bool wasAuthenticated = m_core->store().auth().isAuthenticated();
        // Starts true, so a branch that failed to call run() would fail the later check.
        bool fulfilled = true;
        if (operation == QLatin1String("send")) {
            // A failed reply carrying the row's body, so the error text has to come from it.
            m_fake.otp = {false, {}, body};
            fulfilled = run([&](auto done) { ops->sendLoginOtp(QStringLiteral("a@b.c"), done); });
        } else if (operation == QLatin1String("verify")) {
            m_fake.verify = {false, {}, body};
            fulfilled =
                run([&](auto done) { ops->verifyLoginOtp(QStringLiteral("a@b.c"), QStringLiteral("1"), done); });
        } else if (operation == QLatin1String("verify-me")) {
            m_fake.me = {false, {}, body};
            fulfilled =
                run([&](auto done) { ops->verifyLoginOtp(QStringLiteral("a@b.c"), QStringLiteral("1"), done); });
            // The tokens were stored before the failure, so the next start counts as signed in.
            QCOMPARE(m_core->tokens().accessToken(), QStringLiteral("A1"));
        } else {
            m_fake.me = {false, {}, body};
            fulfilled = run([&](auto done) { ops->completeExternalLogin(done); });
        }
        // Each failing step must report failure, leave an error text, and stop loading.
        QVERIFY(!fulfilled);
        auto &auth = m_core->store().auth();
        QTEST(auth.error(), "error");
        QVERIFY(!auth.isLoading());
        if (operation == QLatin1String("external"))
            QCOMPARE(auth.isAuthenticated(), wasAuthenticated);
        else
            QTEST(auth.isAuthenticated(), "authenticatedAfter");
        // The error stays until it is cleared explicitly.
        auth.clearError();
        QVERIFY(auth.error().isEmpty());
    }

    void logoutOfflineStillClears()
    {
        // Nothing answers on the default origin, so logout cannot reach a server.
        auto &c = core();
        c.tokens().storeTokens(QStringLiteral("A"), QStringLiteral("R"));
        // The tokens come from the first core and the user from a second. The third core, again,
        // sees both as a restart would.
        core().tokens().saveUser(ALICE);
        auto &again = core();
        QVERIFY(again.store().auth().isAuthenticated());
        bool wiped = false;
        again.authOperations()->setOnSignedOut([&] { wiped = true; });
        // Logout still finishes, clears everything on the device and calls the hook, though no
        // server was reached.
        QVERIFY(run([&](auto done) { again.authOperations()->logoutUser(done); }));
        QVERIFY(wiped);
        QVERIFY(!again.store().auth().isAuthenticated());
        QVERIFY(!again.store().auth().hasUser());
        QVERIFY(!again.tokens().hasToken());
        QVERIFY(!again.tokens().loadUser());
    }

    // A stored session whose user record the server refuses ends at sign-in, once; one it cannot
    // give (no answer, a server error) shows the offline notice, whose "Try again" asks again.
    void userRecordFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("forbidden") << 403 << true;
        QTest::newRow("unauthorised after a failed refresh") << 401 << true;
        QTest::newRow("server error") << 500 << false;
        // Status 0 stands for no answer at all.
        QTest::newRow("no answer") << 0 << false;
    }

    void userRecordFailure()
    {
        QFETCH(int, status);
        QFETCH(bool, signedOut);
        // Stored through one core. The next core starts with a token but no user record, which
        // forces a get-me call.
        core().tokens().storeTokens(QStringLiteral("A"), QStringLiteral("R"));
        auto &c = core(); // a start with a token and no user record
        // The fourth field carries the HTTP status of the failed get-me.
        m_fake.me = {false, {}, {}, status};
        config::Router router;
        // The router starts at "/chat". A redirect counts as one router change.
        app::RouteGuard routes(c, router);
        QSignalSpy redirects(&router, &config::Router::changed);
        c.sessionGate().start();
        QCOMPARE(m_fake.getMeCalls, 1);
        QVERIFY(!c.session());
        // A refused record (401 or 403) clears the tokens and sends the user to sign-in exactly
        // once, with no retry left pending.
        if (signedOut) {
            QCOMPARE(routes.outlet(), app::RouteGuard::Outlet::SignIn);
            QCOMPARE(router.path(), QStringLiteral("/login"));
            QCOMPARE(redirects.count(), 1);
            QVERIFY(!c.tokens().hasToken());
            QVERIFY(!c.store().auth().isAuthenticated());
            QVERIFY(!c.sessionGate().isRetryPending());
            return;
        }
        // A server error or no answer keeps the token, shows the offline outlet without moving the
        // router, and leaves a retry pending.
        QCOMPARE(routes.outlet(), app::RouteGuard::Outlet::Offline);
        QCOMPARE(router.path(), QStringLiteral("/chat"));
        QCOMPARE(redirects.count(), 0);
        QVERIFY(c.tokens().hasToken());
        QVERIFY(c.sessionGate().isRetryPending());
        m_fake.me = {true, ALICE, {}, 200};
        // retry() asks again at once, not after the delay, so the second call happens before it
        // returns.
        c.sessionGate().retry();
        QCOMPARE(m_fake.getMeCalls, 2);
        QCOMPARE(c.sessionGate().state(), session::SessionGate::State::SignedIn);
        QCOMPARE(routes.outlet(), app::RouteGuard::Outlet::Workspace);
        QVERIFY(c.session());
        QCOMPARE(c.session()->userId(), QStringLiteral("u1"));
    }

    void userRecordRetriesBackOff()
    {
        core().tokens().storeTokens(QStringLiteral("A"), QStringLiteral("R"));
        auto &c = core();
        m_fake.me = {false, {}, {}, 503};
        QSignalSpy scheduled(&c.sessionGate(), &session::SessionGate::retryScheduled);
        c.sessionGate().start();
        // One start plus six retries makes 7 failing get-me calls, each scheduling the next
        // attempt.
        for (int i = 0; i < 6; ++i)
            c.sessionGate().retry();
        QList<int> delays;
        for (const QList<QVariant> &arguments : std::as_const(scheduled))
            delays << arguments[0].toInt();
        // Delays double from 2000 ms and are capped at 60000. For example, 2000·2^5 would be
        // 64000, but the sixth and seventh delays are both 60000.
        QCOMPARE(delays, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));
        QCOMPARE(m_fake.getMeCalls, 7);
    }

    // The session follows the signed-in user: none while signed out, a new one for another user.
    void sessionFollowsTheSignedInUser()
    {
        auto &c = core();
        QVERIFY(!c.session());
        QSignalSpy changed(&c, &app::ClientCore::sessionChanged);
        c.tokens().storeTokens(QStringLiteral("A"), QStringLiteral("R"));
        c.store().auth().setUser(ALICE);
        QVERIFY(c.session());
        QPointer<app::UserSession> first = c.session();
        // While signed in, the store's chat cache, outbox and presence are the session's own
        // objects.
        QCOMPARE(c.store().chatApi(), &first->queryCache());
        QCOMPARE(c.store().outbox(), &first->outboxSlice());
        QCOMPARE(c.store().presence(), &first->presence());
        // Another user id replaces the session, and the QPointer shows the old one was deleted.
        c.store().auth().setUser({{QStringLiteral("id"), QStringLiteral("u2")}});
        QVERIFY(first.isNull());
        QCOMPARE(c.session()->userId(), QStringLiteral("u2"));
        // A rejected session leaves no session, and the store's chat cache pointer goes null with
        // it.
        c.store().auth().sessionRejected();
        QVERIFY(!c.session());
        QVERIFY(!c.store().chatApi());
        QCOMPARE(changed.count(), 4);
    }

    // Each router property announces its own changes, so a binding on one is not re-run for another.
    void routerAnnouncesWhatChanged()
    {
        config::Router router;
        // Set before the spies exist, so only the changes below are counted.
        router.replace(QStringLiteral("/chat/c1?m=1"));
        QSignalSpy path(&router, &config::Router::pathChanged);
        QSignalSpy route(&router, &config::Router::routeChanged);
        QSignalSpy params(&router, &config::Router::paramsChanged);
        QSignalSpy query(&router, &config::Router::queryChanged);
        QSignalSpy location(&router, &config::Router::locationChanged);
        QSignalSpy back(&router, &config::Router::canGoBackChanged);
        // Only the query differs, so only the query and location signals fire.
        router.replace(QStringLiteral("/chat/c1?m=2"));
        QCOMPARE((QList<int>{int(path.count()), int(route.count()), int(params.count()), int(query.count()),
                             int(location.count()), int(back.count())}),
                 (QList<int>{0, 0, 0, 1, 1, 0}));
        // The counts add up across both steps: the new path changes the params but not the route,
        // and push adds history, so canGoBack changes.
        router.push(QStringLiteral("/chat/c2?m=2"));
        QCOMPARE((QList<int>{int(path.count()), int(route.count()), int(params.count()), int(query.count()),
                             int(location.count()), int(back.count())}),
                 (QList<int>{1, 0, 1, 1, 2, 1}));
    }

    void workspaceKeys()
    {
        auto &c = core();
        auto &workspace = c.store().workspace();
        workspace.setActiveOrg(QStringLiteral("o1"));
        workspace.setLastChannel(QStringLiteral("c1"));
        QCOMPARE(c.storage().value(QString::fromLatin1(config::keys::LAST_CHANNEL)), QStringLiteral("c1"));
        // Switching organisation removes the remembered last channel, both from storage and from
        // the slice.
        workspace.setActiveOrg(QStringLiteral("o2"));
        QVERIFY(!c.storage().getItem(QString::fromLatin1(config::keys::LAST_CHANNEL)));
        QVERIFY(workspace.lastChannelId().isEmpty());
        // An empty organisation removes the key instead of storing an empty value.
        workspace.setActiveOrg(QString());
        QVERIFY(!c.storage().getItem(QString::fromLatin1(config::keys::ACTIVE_ORG)));
        // Persisted across a restart.
        workspace.setActiveOrg(QStringLiteral("o3"));
        // core() here is a restart, so this reads the value back from disk.
        QCOMPARE(core().store().workspace().activeOrgId(), QStringLiteral("o3"));
    }

    void effectiveOrganization_data()
    {
        QTest::addColumn<QStringList>("orgs");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("effective");
        // The remembered organisation is used if it is in the list, otherwise the first one. With
        // no organisations the result is empty.
        QTest::newRow("remembered present") << QStringList{"a", "b"} << "b"
                                            << "b";
        QTest::newRow("remembered gone") << QStringList{"a", "b"} << "x"
                                         << "a";
        QTest::newRow("none remembered") << QStringList{"a"} << ""
                                         << "a";
        QTest::newRow("no organisations") << QStringList{} << "a"
                                          << "";
    }

    void effectiveOrganization()
    {
        QFETCH(QStringList, orgs);
        QFETCH(QString, active);
        QTEST(data::WorkspaceSlice::effectiveOrganization(orgs, active), "effective");
    }

    void loopbackListenerDeliversTheFirstRedirectOnce()
    {
        session::LoopbackListener listener;
        QString error;
        // Returns the port it listens on; on failure it returns 0 or less and fills error.
        const int port = listener.start(&error);
        QVERIFY2(port > 0, qPrintable(error));
        QSignalSpy received(&listener, &session::LoopbackListener::urlReceived);
        QNetworkAccessManager network;
        // Waits up to 5000 ms for each reply. readAll still works after deleteLater, because
        // deletion waits for the event loop.
        auto get = [&](const QString &path) {
            QNetworkReply *reply =
                network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
            QSignalSpy done(reply, &QNetworkReply::finished);
            done.wait(5000);
            reply->deleteLater();
            return reply->readAll();
        };
        const QByteArray page = get(QStringLiteral("/callback?code=c1&state=s%2B1"));
        QVERIFY(page.contains("Please return to the app."));
        // The page is a fixed text, so no part of the callback URL can appear in it.
        QVERIFY(!page.contains("c1")); // the page echoes nothing of the request
        QCOMPARE(received.count(), 1);
        // The full URL comes as the second argument, with the query kept percent-encoded as sent.
        QCOMPARE(received[0][1].toString(),
                 QStringLiteral("http://127.0.0.1:%1/callback?code=c1&state=s%2B1").arg(port));
        get(QStringLiteral("/callback?code=c2"));
        QCOMPARE(received.count(), 1);
        listener.cancel(port);
        QVERIFY(!listener.isListening(port));
    }

    void listenersSeeActionsInStageOrder()
    {
        auto &c = core();
        QStringList seen;
        auto &bus = c.store().bus();
        // Registered first, yet expected to run after the WriteBack listener for each action.
        bus.addListener([&](const config::Action &a) { seen << QStringLiteral("cache:") + a.type; },
                        config::ActionBus::Stage::QueryCache);
        bus.addListener(
            [&](const config::Action &a) {
                seen << QStringLiteral("writeback:") + a.type;
                if (a.type == QLatin1String("workspace/setActiveOrg"))
                    c.store().workspace().setLastChannel(QStringLiteral("c")); // nested: delivered afterwards
            },
            config::ActionBus::Stage::WriteBack);
        c.store().workspace().setActiveOrg(QStringLiteral("o"));
        // Each action goes through WriteBack and then QueryCache before the next action starts.
        QCOMPARE(seen, (QStringList{"writeback:workspace/setActiveOrg", "cache:workspace/setActiveOrg",
                                    "writeback:workspace/setLastChannel", "cache:workspace/setLastChannel"}));
    }
};

// A core application without widgets. The event loop still runs, which qWaitFor, QTRY and the
// network calls need.
QTEST_GUILESS_MAIN(SessionTests)
#include "tst_session.moc"
