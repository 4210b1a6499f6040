// The desktop browser sign-in, with this client playing the browser: registration, the
// authorisation page (e-mail, then code), the loopback redirect and the token exchange.
#include "ApiClient.h"
#include "ServerFixture.h"

#include <QCryptographicHash>
#include <QTest>
#include <QUrl>

using namespace vantu::testing;

namespace {

// Encodes bytes in the URL-safe base64 alphabet without '=' padding, the form PKCE verifiers and
// challenges take, so the values pass through query strings and form bodies unchanged.
QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A matching PKCE pair: the challenge goes out on the authorisation page and the verifier is held
// back for the token request.
struct Pkce
{
    QString verifier;
    QString challenge;
};

// Builds the pair from one repeated byte, so a seed always gives the same pair and different seeds
// give pairs that do not match each other. The verifier is 48 copies of the seed, encoded to 64
// characters; the challenge is the SHA-256 of the verifier's UTF-8 text, 32 bytes encoded to 43
// characters, as the S256 method expects.
Pkce makePkce(char seed)
{
    const QString verifier = base64url(QByteArray(48, seed));
    return {verifier, base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256))};
}

} // namespace

// Every slot talks to the one server started in initTestCase; tests that need an authorisation
// code get a fresh one through authorize, using their own seed, port and e-mail.
class ServerOAuthTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fullFlowGivesWorkingTokens();
    void loopbackRedirectMatchesOnAnyPort_data();
    void loopbackRedirectMatchesOnAnyPort();
    void tokenRequestIsChecked_data();
    void tokenRequestIsChecked();
    void codeWorksOnceEvenAfterAFailedAttempt();
    void requestErrorsGoBackToTheApp();
    void registrationRejectsUnsafeRedirects_data();
    void registrationRejectsUnsafeRedirects();
    void pageNamesTheApplicationSafely();

private:
    // Falls back to the client registered in initTestCase when clientId is empty; state is fixed
    // at "state-123" so tests can check it comes back unchanged.
    QUrlQuery authorizeQuery(const QString &redirectUri, const QString &challenge, const QString &clientId = {}) const;
    // Drives the authorisation page as a browser would and returns the redirect it ends with.
    QUrl authorize(const QString &redirectUri, const Pkce &pkce, const QString &email);
    // Returns the raw reply so callers can check both a successful token body and the error body.
    ApiReply exchange(const QString &code, const QString &verifier, const QString &redirectUri,
                      const QString &clientId = {});

    // Started once in initTestCase and shared by all slots.
    ServerFixture m_server;
    // Built from m_server only after the server has started; every request in this test goes
    // through it.
    std::unique_ptr<ApiClient> m_api;
    // Client registered in initTestCase and used by authorizeQuery and exchange whenever no other
    // client id is passed.
    QString m_clientId;
};

void ServerOAuthTest::initTestCase()
{
    // The server must run before the client is built from the fixture.
    QVERIFY(m_server.start());
    m_api = std::make_unique<ApiClient>(m_server);
    // Registers both loopback hosts without a port. Later slots rely on these two entries when
    // they authorise on arbitrary ports.
    const ApiReply registered =
        m_api->post(QStringLiteral("/api/v1/oauth/register"),
                    {{QStringLiteral("client_name"), QStringLiteral("Vantu Chat Desktop")},
                     {QStringLiteral("redirect_uris"), QJsonArray{QStringLiteral("http://localhost/callback"),
                                                                  QStringLiteral("http://127.0.0.1/callback")}},
                     {QStringLiteral("grant_types"),
                      QJsonArray{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}},
                     {QStringLiteral("scope"), QStringLiteral("vantu.read vantu.write")}});
    QCOMPARE(registered.status, 201);
    m_clientId = registered.object().value(QStringLiteral("client_id")).toString();
    // An empty id would make every later request use no client, so the setup stops here.
    QVERIFY(!m_clientId.isEmpty());
}

QUrlQuery ServerOAuthTest::authorizeQuery(const QString &redirectUri, const QString &challenge,
                                          const QString &clientId) const
{
    QUrlQuery query;
    const QList<std::pair<QString, QString>> items = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), clientId.isEmpty() ? m_clientId : clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), QStringLiteral("vantu.read vantu.write")},
        {QStringLiteral("state"), QStringLiteral("state-123")},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    // Each value is percent-encoded first, because QUrlQuery reads '%' sequences as already
    // encoded. Spaces in the scope and ':' or '/' in the redirect address then arrive as plain
    // data.
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return query;
}

QUrl ServerOAuthTest::authorize(const QString &redirectUri, const Pkce &pkce, const QString &email)
{
    const QUrlQuery query = authorizeQuery(redirectUri, pkce.challenge);
    // Step one: the page must answer 200 and contain the e-mail field.
    const ApiReply page = m_api->get(QStringLiteral("/api/v1/oauth/authorize?") + query.toString(QUrl::FullyEncoded));
    // Any unexpected status or missing field ends with an empty QUrl. Callers see this as an
    // invalid callback or an empty code.
    if (page.status != 200 || !page.body.contains("name=\"email\""))
        return {};
    // Each POST starts again from the original query, so every authorisation parameter is sent
    // again next to the step fields.
    QUrlQuery form = query;
    form.addQueryItem(QStringLiteral("step"), QStringLiteral("email"));
    form.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    const ApiReply codePage = m_api->postForm(QStringLiteral("/api/v1/oauth/authorize"), form);
    if (codePage.status != 200 || !codePage.body.contains("name=\"otp\""))
        return {};
    form = query;
    form.addQueryItem(QStringLiteral("step"), QStringLiteral("code"));
    form.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    // The one-time code comes from latestCode for the same address typed in the email step.
    form.addQueryItem(QStringLiteral("otp"), m_api->latestCode(email));
    const ApiReply done = m_api->postForm(QStringLiteral("/api/v1/oauth/authorize"), form);
    // Only a redirect counts as success; its Location header is read as already encoded bytes.
    if (done.status != 302)
        return {};
    return QUrl::fromEncoded(done.header("Location"));
}

ApiReply ServerOAuthTest::exchange(const QString &code, const QString &verifier, const QString &redirectUri,
                                   const QString &clientId)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(QUrl::toPercentEncoding(verifier)));
    form.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    // client_id goes in as it is, while the other values are percent-encoded like those in
    // authorizeQuery.
    form.addQueryItem(QStringLiteral("client_id"), clientId.isEmpty() ? m_clientId : clientId);
    return m_api->postForm(QStringLiteral("/api/v1/oauth/token"), form);
}

void ServerOAuthTest::fullFlowGivesWorkingTokens()
{
    const Pkce pkce = makePkce('a');
    const QString redirectUri = QStringLiteral("http://127.0.0.1:53682/callback");
    const QUrl callback = authorize(redirectUri, pkce, QStringLiteral("browser@example.com"));
    QVERIFY(callback.isValid());
    // With the query removed, exactly the requested address must remain, port 53682 included. This
    // shows the server sends the browser to the port the app asked for, not to the registered
    // address without a port.
    QCOMPARE(callback.adjusted(QUrl::RemoveQuery).toString(), redirectUri);
    const QUrlQuery params(callback);
    QCOMPARE(params.queryItemValue(QStringLiteral("state")), QStringLiteral("state-123"));
    // Decoded here because exchange encodes it again.
    const QString code = params.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    QVERIFY(!code.isEmpty());

    const ApiReply tokens = exchange(code, pkce.verifier, redirectUri);
    QCOMPARE(tokens.status, 200);
    const QString access = tokens.object().value(QStringLiteral("access_token")).toString();
    QVERIFY(!tokens.object().value(QStringLiteral("refresh_token")).toString().isEmpty());
    // The new access token is sent with the profile request, and the profile must belong to the
    // e-mail entered on the page.
    const ApiReply me = m_api->get(QStringLiteral("/api/v1/users/me"), access);
    QCOMPARE(me.status, 200);
    QCOMPARE(me.object().value(QStringLiteral("email")).toString(), QStringLiteral("browser@example.com"));
}

void ServerOAuthTest::loopbackRedirectMatchesOnAnyPort_data()
{
    QTest::addColumn<QString>("redirectUri");
    QTest::addColumn<int>("status");
    // The registered addresses have no port, so any port on the same loopback host is expected to
    // match. Path, host and scheme must still match, and a mismatch gives 400.
    QTest::newRow("127.0.0.1, one port") << "http://127.0.0.1:1111/callback" << 200;
    QTest::newRow("127.0.0.1, another port") << "http://127.0.0.1:65000/callback" << 200;
    QTest::newRow("localhost with port") << "http://localhost:4000/callback" << 200;
    QTest::newRow("registered as is") << "http://127.0.0.1/callback" << 200;
    QTest::newRow("other path") << "http://127.0.0.1:1111/elsewhere" << 400;
    QTest::newRow("other host") << "http://evil.example:1111/callback" << 400;
    QTest::newRow("https instead") << "https://127.0.0.1:1111/callback" << 400;
}

void ServerOAuthTest::loopbackRedirectMatchesOnAnyPort()
{
    QFETCH(QString, redirectUri);
    QFETCH(int, status);
    const ApiReply page = m_api->get(QStringLiteral("/api/v1/oauth/authorize?") +
                                     authorizeQuery(redirectUri, makePkce('b').challenge).toString(QUrl::FullyEncoded));
    // 200 means the e-mail form was served. No row may produce a Location header, including those
    // that fail.
    QCOMPARE(page.status, status);
    // An address that does not match is never redirected to.
    QVERIFY(page.header("Location").isEmpty());
}

void ServerOAuthTest::tokenRequestIsChecked_data()
{
    // Names the single token request field each row alters; all other fields stay correct.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("wrong verifier") << "verifier" << 400 << "invalid_grant";
    QTest::newRow("wrong redirect") << "redirect" << 400 << "invalid_grant";
    QTest::newRow("other port than authorised") << "port" << 400 << "invalid_grant";
    QTest::newRow("unknown client") << "client" << 401 << "invalid_client";
    QTest::newRow("made-up code") << "code" << 400 << "invalid_grant";
    QTest::newRow("expired code") << "expired" << 400 << "invalid_grant";
    QTest::newRow("wrong grant type") << "grant" << 400 << "unsupported_grant_type";
}

void ServerOAuthTest::tokenRequestIsChecked()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, error);
    const Pkce pkce = makePkce('c');
    const QString redirectUri = QStringLiteral("http://127.0.0.1:40001/callback");
    // One address per row keeps clear of the per-address limit on codes.
    const QUrl callback = authorize(redirectUri, pkce, QStringLiteral("checks-%1@example.com").arg(change));
    // If authorize failed, the code is empty and the row stops here before any token request.
    QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    QVERIFY(!code.isEmpty());
    QString verifier = pkce.verifier;
    QString redirect = redirectUri;
    QString client;
    ApiReply reply;
    // This row sends only grant_type=password, with no code or verifier, so its error has to come
    // from the grant type check.
    if (change == QLatin1String("grant")) {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
        reply = m_api->postForm(QStringLiteral("/api/v1/oauth/token"), form);
    } else {
        if (change == QLatin1String("verifier"))
            verifier = makePkce('d').verifier;
        if (change == QLatin1String("redirect"))
            redirect = QStringLiteral("http://localhost:40001/callback");
        if (change == QLatin1String("port"))
            redirect = QStringLiteral("http://127.0.0.1:40002/callback");
        if (change == QLatin1String("client"))
            client = QStringLiteral("unknown-client");
        if (change == QLatin1String("code"))
            code = QStringLiteral("made-up");
        // Moves the server's test clock forward 600 seconds before the exchange, and this row
        // expects the fresh code to be refused.
        if (change == QLatin1String("expired"))
            QCOMPARE(
                m_api->post(QStringLiteral("/api/v1/dev/clock/advance"), {{QStringLiteral("seconds"), 600}}).status,
                200);
        reply = exchange(code, verifier, redirect, client);
    }
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.object().value(QStringLiteral("error")).toString(), error);
    // No failing row may leak a token alongside its error.
    QVERIFY(!reply.object().contains(QStringLiteral("access_token")));
}

void ServerOAuthTest::codeWorksOnceEvenAfterAFailedAttempt()
{
    const Pkce pkce = makePkce('e');
    const QString redirectUri = QStringLiteral("http://127.0.0.1:40003/callback");
    const QString code = QUrlQuery(authorize(redirectUri, pkce, QStringLiteral("once@example.com")))
                             .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The first exchange must succeed, and the same request a second time must fail.
    QCOMPARE(exchange(code, pkce.verifier, redirectUri).status, 200);
    const ApiReply reused = exchange(code, pkce.verifier, redirectUri);
    QCOMPARE(reused.status, 400);
    QCOMPARE(reused.object().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));

    // A failed guess at the verifier spends the code as well.
    const Pkce other = makePkce('f');
    // A second code for the same address and redirect, tied to the challenge from seed 'f'.
    const QString second = QUrlQuery(authorize(redirectUri, other, QStringLiteral("once@example.com")))
                               .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The verifier from the first pair fails. The correct verifier then fails too, because the
    // failed attempt used up the code.
    QCOMPARE(exchange(second, pkce.verifier, redirectUri).status, 400);
    QCOMPARE(exchange(second, other.verifier, redirectUri).status, 400);
}

void ServerOAuthTest::requestErrorsGoBackToTheApp()
{
    const QString redirectUri = QStringLiteral("http://127.0.0.1:40004/callback");
    // An empty challenge is still sent, as a code_challenge item with no value.
    QUrlQuery noPkce = authorizeQuery(redirectUri, QString());
    const ApiReply refused =
        m_api->get(QStringLiteral("/api/v1/oauth/authorize?") + noPkce.toString(QUrl::FullyEncoded));
    // The redirect address itself is valid, so the server sends the error back to the app with
    // 302, invalid_request and the original state.
    QCOMPARE(refused.status, 302);
    const QUrlQuery error(QUrl::fromEncoded(refused.header("Location")));
    QCOMPARE(error.queryItemValue(QStringLiteral("error")), QStringLiteral("invalid_request"));
    QCOMPARE(error.queryItemValue(QStringLiteral("state")), QStringLiteral("state-123"));

    // A cancel step without any e-mail must also go back to the app, as access_denied.
    QUrlQuery cancel = authorizeQuery(redirectUri, makePkce('g').challenge);
    cancel.addQueryItem(QStringLiteral("step"), QStringLiteral("cancel"));
    const ApiReply cancelled = m_api->postForm(QStringLiteral("/api/v1/oauth/authorize"), cancel);
    QCOMPARE(cancelled.status, 302);
    QCOMPARE(QUrlQuery(QUrl::fromEncoded(cancelled.header("Location"))).queryItemValue(QStringLiteral("error")),
             QStringLiteral("access_denied"));

    // A wrong code keeps the user on the page with a message instead of redirecting.
    QUrlQuery wrong = authorizeQuery(redirectUri, makePkce('h').challenge);
    wrong.addQueryItem(QStringLiteral("step"), QStringLiteral("email"));
    // Written already percent-encoded, the same form authorize produces with toPercentEncoding.
    // This step gets the server to issue a code for the address.
    wrong.addQueryItem(QStringLiteral("email"), QStringLiteral("wrong%40example.com"));
    QCOMPARE(m_api->postForm(QStringLiteral("/api/v1/oauth/authorize"), wrong).status, 200);
    // Seed 'h' gives the same challenge again, so this request carries the same parameters as the
    // email step.
    QUrlQuery guess = authorizeQuery(redirectUri, makePkce('h').challenge);
    guess.addQueryItem(QStringLiteral("step"), QStringLiteral("code"));
    guess.addQueryItem(QStringLiteral("email"), QStringLiteral("wrong%40example.com"));
    // Picks a code that must differ from the latest one for the address: "111111" if the latest is
    // "000000", otherwise "000000".
    guess.addQueryItem(QStringLiteral("otp"),
                       m_api->latestCode(QStringLiteral("wrong@example.com")) == QLatin1String("000000")
                           ? QStringLiteral("111111")
                           : QStringLiteral("000000"));
    const ApiReply page = m_api->postForm(QStringLiteral("/api/v1/oauth/authorize"), guess);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("not valid"));
}

void ServerOAuthTest::registrationRejectsUnsafeRedirects_data()
{
    // A QJsonValue column lets one row send a plain string instead of an array.
    QTest::addColumn<QJsonValue>("uris");
    QTest::addColumn<int>("status");
    // Off loopback only https is accepted; plain http is allowed only for loopback hosts, as in
    // initTestCase.
    QTest::newRow("https elsewhere") << QJsonValue(QJsonArray{QStringLiteral("https://app.example/cb")}) << 201;
    QTest::newRow("plain http elsewhere") << QJsonValue(QJsonArray{QStringLiteral("http://app.example/cb")}) << 400;
    QTest::newRow("with fragment") << QJsonValue(QJsonArray{QStringLiteral("http://127.0.0.1/cb#x")}) << 400;
    QTest::newRow("relative") << QJsonValue(QJsonArray{QStringLiteral("/callback")}) << 400;
    QTest::newRow("none") << QJsonValue(QJsonArray()) << 400;
    QTest::newRow("not a list") << QJsonValue(QStringLiteral("http://127.0.0.1/cb")) << 400;
}

void ServerOAuthTest::registrationRejectsUnsafeRedirects()
{
    QFETCH(QJsonValue, uris);
    QFETCH(int, status);
    const ApiReply reply =
        m_api->post(QStringLiteral("/api/v1/oauth/register"),
                    {{QStringLiteral("client_name"), QStringLiteral("Test")}, {QStringLiteral("redirect_uris"), uris}});
    QCOMPARE(reply.status, status);
    // Only rejected rows have an error body to check.
    if (status == 400)
        QCOMPARE(reply.object().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_redirect_uri"));
}

void ServerOAuthTest::pageNamesTheApplicationSafely()
{
    // A client name holding HTML markup and an ampersand.
    const ApiReply registered =
        m_api->post(QStringLiteral("/api/v1/oauth/register"),
                    {{QStringLiteral("client_name"), QStringLiteral("<b>Evil</b> & Co")},
                     {QStringLiteral("redirect_uris"), QJsonArray{QStringLiteral("http://127.0.0.1/callback")}}});
    const QString clientId = registered.object().value(QStringLiteral("client_id")).toString();
    // Port 5000 against a registration without a port, so the page is served rather than refused.
    const ApiReply page =
        m_api->get(QStringLiteral("/api/v1/oauth/authorize?") +
                   authorizeQuery(QStringLiteral("http://127.0.0.1:5000/callback"), makePkce('i').challenge, clientId)
                       .toString(QUrl::FullyEncoded));
    QCOMPARE(page.status, 200);
    // The name must appear escaped and never as raw markup. The redirect host must be shown as
    // well.
    QVERIFY(page.body.contains("&lt;b&gt;Evil&lt;/b&gt; &amp; Co"));
    QVERIFY(!page.body.contains("<b>Evil"));
    QVERIFY(page.body.contains("127.0.0.1"));
    // DENY tells browsers not to show the page inside a frame.
    QVERIFY(page.header("X-Frame-Options") == "DENY");
}

// Builds the test executable's main. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(ServerOAuthTest)
#include "tst_server_oauth.moc"
