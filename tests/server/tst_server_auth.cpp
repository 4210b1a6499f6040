// Sign-in by e-mail code, token lifetimes, refresh rotation, the refresh cookie and logout.
#include "ApiClient.h"
#include "ServerFixture.h"

#include <QNetworkCookieJar>
#include <QTest>

using namespace vantu::testing;

// Every test shares one dev-mode server started in initTestCase. That is why each test uses its
// own e-mail address, and why clock advances add up across tests.
class ServerAuthTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sendLoginRejectsBadInput_data();
    void sendLoginRejectsBadInput();
    void wrongCodesHitTheTryLimit();
    void codeExpiresAfterFiveMinutes();
    void codeWorksOnce();
    void sendsPerAddressAreLimited();
    void newAccountNeedsOnboardingUntilItHasAnOrganization();
    void refreshRotatesAndOldTokenFails();
    void cookieRefreshAndLogout();
    void accessTokenExpires();
    void protectedRoutesNeedAValidToken_data();
    void protectedRoutesNeedAValidToken();
    void unknownRoutesAndOversizedBodies();
    void developmentEndpointsNeedDevMode();
    void tokensNeverReachTheLog();

private:
    // Moves the server's clock forward through a dev endpoint. Any status other than 200 fails the
    // test.
    void advanceClock(int seconds);
    ApiReply sendCode(const QString &email);
    ApiReply verify(const QString &email, const QString &code);

    ServerFixture m_server;
    std::unique_ptr<ApiClient> m_api;
};

void ServerAuthTest::initTestCase()
{
    // Uses the defaults: dev mode on and stderr passed through.
    QVERIFY(m_server.start());
    m_api = std::make_unique<ApiClient>(m_server);
}

void ServerAuthTest::advanceClock(int seconds)
{
    QCOMPARE(m_api->post(QStringLiteral("/api/v1/dev/clock/advance"), {{QStringLiteral("seconds"), seconds}}).status,
             200);
}

ApiReply ServerAuthTest::sendCode(const QString &email)
{
    return m_api->post(QStringLiteral("/api/v1/auth/otp/send-login"), {{QStringLiteral("email"), email}});
}

ApiReply ServerAuthTest::verify(const QString &email, const QString &code)
{
    return m_api->post(QStringLiteral("/api/v1/auth/otp/verify-login"),
                       {{QStringLiteral("email"), email}, {QStringLiteral("otp"), code}});
}

void ServerAuthTest::sendLoginRejectsBadInput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Unparseable JSON gives 400. The rows below are well-formed JSON of the wrong shape or
    // content and give 422.
    QTest::newRow("malformed JSON") << QByteArray("{\"email\":") << 400;
    QTest::newRow("not an object") << QByteArray("[\"a@b.example\"]") << 422;
    QTest::newRow("no email") << QByteArray("{}") << 422;
    QTest::newRow("email not text") << QByteArray("{\"email\":42}") << 422;
    QTest::newRow("no at sign") << QByteArray("{\"email\":\"nobody.example\"}") << 422;
    QTest::newRow("two addresses") << QByteArray("{\"email\":\"a@b.example c@d.example\"}") << 422;
}

void ServerAuthTest::sendLoginRejectsBadInput()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const ApiReply reply = m_api->request("POST", QStringLiteral("/api/v1/auth/otp/send-login"), body);
    QCOMPARE(reply.status, status);
    // Every rejection explains itself with a non-empty detail.
    QVERIFY(!reply.detail().isEmpty());
}

void ServerAuthTest::wrongCodesHitTheTryLimit()
{
    const QString email = QStringLiteral("tries@example.com");
    QCOMPARE(sendCode(email).status, 200);
    const QString code = m_api->latestCode(email);
    QCOMPARE(code.size(), 6);
    // Picks a six-digit code that cannot equal the real one.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Four wrong codes are refused with 400, and the fifth answers 429.
    for (int attempt = 1; attempt <= 4; ++attempt)
        QCOMPARE(verify(email, wrong).status, 400);
    QCOMPARE(verify(email, wrong).status, 429);
    // Past the limit even the right code is refused until a new one is requested.
    QCOMPARE(verify(email, code).status, 429);
    QCOMPARE(sendCode(email).status, 200);
    // A newly requested code lifts the block.
    QCOMPARE(verify(email, m_api->latestCode(email)).status, 200);
}

void ServerAuthTest::codeExpiresAfterFiveMinutes()
{
    const QString email = QStringLiteral("late@example.com");
    QCOMPARE(sendCode(email).status, 200);
    const QString code = m_api->latestCode(email);
    // 301 seconds is one second past five minutes.
    advanceClock(5 * 60 + 1);
    const ApiReply reply = verify(email, code);
    QCOMPARE(reply.status, 400);
    QVERIFY(reply.detail().contains(QLatin1String("expired")));
}

void ServerAuthTest::codeWorksOnce()
{
    const QString email = QStringLiteral("Once@Example.com");
    QCOMPARE(sendCode(email).status, 200);
    // Addresses are compared without regard to case.
    const QString code = m_api->latestCode(QStringLiteral("once@example.com"));
    QCOMPARE(verify(QStringLiteral("once@example.com"), code).status, 200);
    // The code was used once, so it is refused the second time, whatever the casing.
    QCOMPARE(verify(email, code).status, 400);
}

void ServerAuthTest::sendsPerAddressAreLimited()
{
    const QString email = QStringLiteral("chatty@example.com");
    // Five sends to one address pass and the sixth gets 429. A different address is unaffected,
    // and after 16 more minutes this address may send again.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(sendCode(email).status, 200);
    QCOMPARE(sendCode(email).status, 429);
    QCOMPARE(sendCode(QStringLiteral("other@example.com")).status, 200);
    advanceClock(16 * 60);
    QCOMPARE(sendCode(email).status, 200);
}

void ServerAuthTest::newAccountNeedsOnboardingUntilItHasAnOrganization()
{
    const QString email = QStringLiteral("fresh@example.com");
    QCOMPARE(sendCode(email).status, 200);
    const ApiReply first = verify(email, m_api->latestCode(email));
    QCOMPARE(first.status, 200);
    // A new account must go through onboarding, and its profile has a null full name.
    QCOMPARE(first.object().value(QStringLiteral("requires_onboarding")).toBool(), true);
    const QString token = first.object().value(QStringLiteral("access_token")).toString();
    const ApiReply me = m_api->get(QStringLiteral("/api/v1/users/me"), token);
    QCOMPARE(me.status, 200);
    QCOMPARE(me.object().value(QStringLiteral("email")).toString(), email);
    QVERIFY(me.object().value(QStringLiteral("full_name")).isNull());

    // Creating an organisation (201) ends onboarding for the next sign-in.
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/organizations"), {{QStringLiteral("name"), QStringLiteral("Fresh Co")}},
                        token)
                 .status,
             201);
    QCOMPARE(sendCode(email).status, 200);
    const ApiReply second = verify(email, m_api->latestCode(email));
    QCOMPARE(second.object().value(QStringLiteral("requires_onboarding")).toBool(), false);
    // The same address signs in to the same account.
    QCOMPARE(
        m_api->get(QStringLiteral("/api/v1/users/me"), second.object().value(QStringLiteral("access_token")).toString())
            .object()
            .value(QStringLiteral("id")),
        me.object().value(QStringLiteral("id")));
}

void ServerAuthTest::refreshRotatesAndOldTokenFails()
{
    const TestUser user = m_api->signIn(QStringLiteral("rotate@example.com"));
    QVERIFY(!user.refreshToken.isEmpty());
    // A refresh returns a new refresh token and an access token that works.
    const ApiReply first =
        m_api->post(QStringLiteral("/api/v1/auth/refresh"), {{QStringLiteral("refresh_token"), user.refreshToken}});
    QCOMPARE(first.status, 200);
    const QString nextRefresh = first.object().value(QStringLiteral("refresh_token")).toString();
    const QString nextAccess = first.object().value(QStringLiteral("access_token")).toString();
    QVERIFY(!nextRefresh.isEmpty());
    QVERIFY(nextRefresh != user.refreshToken);
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), nextAccess).status, 200);

    // The used refresh token is refused afterwards, while its successor still works once. An
    // invented token is refused too.
    const ApiReply reused =
        m_api->post(QStringLiteral("/api/v1/auth/refresh"), {{QStringLiteral("refresh_token"), user.refreshToken}});
    QCOMPARE(reused.status, 401);
    QCOMPARE(
        m_api->post(QStringLiteral("/api/v1/auth/refresh"), {{QStringLiteral("refresh_token"), nextRefresh}}).status,
        200);
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/auth/refresh"),
                        {{QStringLiteral("refresh_token"), QStringLiteral("made-up")}})
                 .status,
             401);
}

void ServerAuthTest::cookieRefreshAndLogout()
{
    // A separate client with its own cookie jar plays the browser-like session.
    ApiClient browser(m_server);
    const TestUser user = browser.signIn(QStringLiteral("cookie@example.com"));
    QVERIFY(!user.accessToken.isEmpty());

    // Without a token in the body, this refresh relies on the cookie set at sign-in. The reply
    // sets a renewed cookie limited to the auth path.
    const ApiReply refreshed = browser.request("POST", QStringLiteral("/api/v1/auth/refresh"));
    QCOMPARE(refreshed.status, 200);
    const QByteArray cookie = refreshed.header("Set-Cookie");
    QVERIFY(cookie.startsWith("vantu_refresh="));
    QVERIFY(cookie.contains("HttpOnly"));
    QVERIFY(cookie.contains("SameSite=Lax"));
    QVERIFY(cookie.contains("Path=/api/v1/auth"));
    QVERIFY(!refreshed.object().value(QStringLiteral("access_token")).toString().isEmpty());

    const auto cookies =
        browser.network().cookieJar()->cookiesForUrl(m_server.url(QStringLiteral("/api/v1/auth/refresh")));
    // The jar keeps exactly one refresh cookie for that URL.
    QCOMPARE(cookies.size(), 1);
    // Its value is kept before logout, so it can be replayed as a body token after the jar is
    // emptied.
    const QByteArray cookieToken = cookies.first().value();
    // A second, separate sign-in to the same account through the other client.
    const TestUser elsewhere = m_api->signIn(QStringLiteral("cookie@example.com"));

    // Logout answers 204 and removes the cookie from the jar.
    QCOMPARE(browser.request("POST", QStringLiteral("/api/v1/auth/logout")).status, 204);
    QVERIFY(
        browser.network().cookieJar()->cookiesForUrl(m_server.url(QStringLiteral("/api/v1/auth/refresh"))).isEmpty());
    QCOMPARE(browser.request("POST", QStringLiteral("/api/v1/auth/refresh")).status, 401);
    // The token the cookie held is revoked on the server, not only forgotten by the jar.
    QCOMPARE(m_api
                 ->post(QStringLiteral("/api/v1/auth/refresh"),
                        {{QStringLiteral("refresh_token"), QString::fromLatin1(cookieToken)}})
                 .status,
             401);
    // The whole sign-in session ends: its access tokens too, while another sign-in's keep working.
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), user.accessToken).status, 401);
    QCOMPARE(m_api
                 ->get(QStringLiteral("/api/v1/users/me"),
                       refreshed.object().value(QStringLiteral("access_token")).toString())
                 .status,
             401);
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), elsewhere.accessToken).status, 200);
}

void ServerAuthTest::accessTokenExpires()
{
    const TestUser user = m_api->signIn(QStringLiteral("expiry@example.com"));
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), user.accessToken).status, 200);
    // 901 seconds is one second past fifteen minutes. The access token stops working while the
    // refresh token still yields a working one.
    advanceClock(901);
    QCOMPARE(m_api->get(QStringLiteral("/api/v1/users/me"), user.accessToken).status, 401);
    const ApiReply refreshed =
        m_api->post(QStringLiteral("/api/v1/auth/refresh"), {{QStringLiteral("refresh_token"), user.refreshToken}});
    QCOMPARE(refreshed.status, 200);
    QCOMPARE(m_api
                 ->get(QStringLiteral("/api/v1/users/me"),
                       refreshed.object().value(QStringLiteral("access_token")).toString())
                 .status,
             200);
}

void ServerAuthTest::protectedRoutesNeedAValidToken_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("token");
    // Each of the three GET routes is tried with no token and with a made-up one. Creating an
    // organisation without a token is tried as well.
    const QStringList paths{QStringLiteral("/api/v1/users/me"), QStringLiteral("/api/v1/organizations"),
                            QStringLiteral("/api/v1/users/me/notifications")};
    for (const QString &path : paths) {
        QTest::addRow("%s without token", qPrintable(path)) << QByteArray("GET") << path << QString();
        QTest::addRow("%s with made-up token", qPrintable(path)) << QByteArray("GET") << path << QStringLiteral("abc");
    }
    QTest::newRow("create organization") << QByteArray("POST") << QStringLiteral("/api/v1/organizations") << QString();
}

void ServerAuthTest::protectedRoutesNeedAValidToken()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, token);
    // The POST carries an empty JSON object, so only the token is missing from the request.
    const ApiReply reply = m_api->request(method, path, method == "POST" ? QByteArray("{}") : QByteArray(), token);
    QCOMPARE(reply.status, 401);
    QVERIFY(!reply.detail().isEmpty());
}

void ServerAuthTest::unknownRoutesAndOversizedBodies()
{
    const ApiReply unknown = m_api->get(QStringLiteral("/api/v1/no/such/thing"));
    QCOMPARE(unknown.status, 404);
    QCOMPARE(unknown.detail(), QStringLiteral("Not found"));
    QByteArray huge = "{\"email\":\"";
    // A body 10 bytes over 1 MiB, plus the JSON around it, is refused with 413.
    huge += QByteArray(1024 * 1024 + 10, 'a');
    huge += "\"}";
    QCOMPARE(m_api->request("POST", QStringLiteral("/api/v1/auth/otp/send-login"), huge).status, 413);
}

void ServerAuthTest::developmentEndpointsNeedDevMode()
{
    // A second server without --dev, with its own port and data folder.
    ServerFixture plain;
    QVERIFY(plain.start({}, false));
    ApiClient api(plain);
    // Ordinary routes work, but each dev endpoint answers 404.
    QCOMPARE(api.post(QStringLiteral("/api/v1/auth/otp/send-login"),
                      {{QStringLiteral("email"), QStringLiteral("x@example.com")}})
                 .status,
             200);
    QCOMPARE(api.get(QStringLiteral("/api/v1/dev/mailbox?email=x%40example.com")).status, 404);
    QCOMPARE(api.post(QStringLiteral("/api/v1/dev/faults/status"),
                      {{QStringLiteral("path_pattern"), QStringLiteral(".")}, {QStringLiteral("status"), 500}})
                 .status,
             404);
    QCOMPARE(api.post(QStringLiteral("/api/v1/dev/clock/advance"), {{QStringLiteral("seconds"), 1}}).status, 404);
}

void ServerAuthTest::tokensNeverReachTheLog()
{
    ServerFixture logged;
    // This server's stderr is captured.
    QVERIFY(logged.start({}, true, true));
    ApiClient api(logged);
    const TestUser user = api.signIn(QStringLiteral("quiet@example.com"));
    QVERIFY(!user.accessToken.isEmpty());
    const ApiReply refreshed =
        api.post(QStringLiteral("/api/v1/auth/refresh"), {{QStringLiteral("refresh_token"), user.refreshToken}});
    QCOMPARE(refreshed.status, 200);
    // The access token goes in the query string with a marker after it. The token in the query is
    // not accepted, so the request is refused with 401.
    QCOMPARE(
        api.get(QStringLiteral("/api/v1/users/me?token=") + user.accessToken + QStringLiteral("&marker=end")).status,
        401);
    // Waits until the request line holding the marker is in the log, which shows the token's value
    // as "***".
    const QByteArray log = logged.logUntil("marker=end");
    QVERIFY(log.contains("token=***"));
    // Neither the sign-in tokens nor the rotated pair appear anywhere in the log.
    for (const QString &secret :
         {user.accessToken, user.refreshToken, refreshed.object().value(QStringLiteral("access_token")).toString(),
          refreshed.object().value(QStringLiteral("refresh_token")).toString()})
        QVERIFY(!log.contains(secret.toLatin1()));
}

QTEST_MAIN(ServerAuthTest)
#include "tst_server_auth.moc"
