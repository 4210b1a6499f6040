// The browser sign-in: its building blocks, its failures against a scripted server, and whole
// attempts against vantu-server with a test browser on the server's authorisation pages.
#include "AuthTestSupport.h"
#include "HttpFixture.h"
#include "ServerFixture.h"

#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "config/StorageKeys.h"
#include "session/DesktopSignIn.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vantu;
using testing::ServerFixture;
using testing::TestBrowser;
using testing::TestDesktop;

namespace {

// The storage key under which the flow keeps its registered client id. Tests read it through
// Device::clientId, and abandonedAttemptClosesItsListener seeds it directly so that registration
// is skipped.
const auto CLIENT_ID_KEY = QLatin1String(config::keys::DESKTOP_OAUTH_CLIENT_ID);

// Every line the flow logs, to prove no secret reaches the log.
QStringList loggedLines;
// The handler that was installed before captureLog. Keeping it lets captured messages still reach
// it, and lets cleanupTestCase put it back.
QtMessageHandler previousHandler = nullptr;

// Only messages from the "vantu.desktop-auth" category are kept in loggedLines. Every message,
// whatever its category, is still passed to the earlier handler, so normal test output is not
// lost.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // context.category may be null for some messages, so it is checked before the comparison.
    if (context.category && QLatin1String(context.category) == QLatin1String("vantu.desktop-auth"))
        loggedLines << message;
    if (previousHandler)
        previousHandler(type, context, message);
}

// One device: local storage, secrets and the network, in a temporary folder.
struct Device
{
    // Members are built in declaration order. The folder must exist before storage and secrets
    // take file paths inside it, and secrets must be set before tokens dereferences it.
    QTemporaryDir dir;
    config::LocalStorage storage{dir.filePath(QStringLiteral("local-storage.json"))};
    // Opened on a file in a fresh temporary folder, so every Device starts with no stored secrets.
    // This object owns the pointer and deletes it in the destructor.
    config::SecretStore *secrets = config::SecretStore::openFile(dir.filePath(QStringLiteral("secrets.json")));
    // Holds references to secrets and storage. Every flow made by makeFlow therefore writes into
    // the same stores the test later reads.
    session::TokenStore tokens{*secrets, storage};
    QNetworkAccessManager network;
    // Records the addresses the flow asks to open (opened) and the listener ports it cancels
    // (cancelled). Tests set listenError or openSucceeds on it to make those steps fail.
    TestDesktop desktop;

    ~Device() { delete secrets; }

    std::unique_ptr<session::DesktopSignIn> makeFlow(const QString &origin)
    {
        return std::make_unique<session::DesktopSignIn>(desktop, network, tokens, storage,
                                                        origin + QStringLiteral("/api/v1"));
    }
    // Empty until a registration succeeds or a test seeds it. The failure rows compare it with ""
    // to show the client was never stored, or was forgotten.
    QString clientId() const { return storage.value(CLIENT_ID_KEY); }
};

// Runs an attempt to its end while `play` acts as the browser once the address was opened.
struct Attempt
{
    // Stays empty until the flow's completion callback fires; run waits on it to know the attempt
    // has ended.
    std::optional<session::DesktopSignInResult> result;

    // Waits first for either an early result, such as a registration, listener or browser failure,
    // or a newly opened address. Only then does play act as the browser on the latest address, and
    // the method waits again for the final result. Comparing against openedBefore rather than
    // testing for emptiness lets one Device run several attempts one after another.
    void run(session::DesktopSignIn &flow, TestDesktop &desktop, const std::function<void(const QUrl &)> &play)
    {
        const qsizetype openedBefore = desktop.opened.size();
        // start returns false while an attempt is already running, and QVERIFY turns that into a
        // failure of the calling test.
        QVERIFY(flow.start([this](const session::DesktopSignInResult &r) { result = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(result || desktop.opened.size() > openedBefore, 15000);
        // play is skipped when the attempt already ended before the browser opened. Tests also
        // pass an empty function when no browser step is wanted.
        if (!result && play)
            play(desktop.opened.last());
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
    }
};

// The query is read with QUrlQuery's default decoding. Callers that need the complete redirect_uri
// value ask for QUrl::FullyDecoded explicitly.
QUrlQuery queryOf(const QUrl &url)
{
    return QUrlQuery(url);
}

// The loopback address the flow listens on, with a query of the test's choosing.
QUrl callbackFor(const QUrl &authorizeUrl, const QString &query)
{
    QUrl callback(queryOf(authorizeUrl).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // TolerantMode accepts malformed queries such as "%zz&&=&state" instead of leaving the URL
    // invalid, so they still reach the listener.
    callback.setQuery(query, QUrl::TolerantMode);
    return callback;
}

} // namespace

class DesktopSignInTest : public QObject
{
    Q_OBJECT

private slots:
    // The handler is installed before any flow runs, so every line is seen. The vantu-server used
    // by the server* tests is started once for the whole case.
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(captureLog);
        QVERIFY(m_server.start());
    }
    // Restores the earlier handler so nothing is routed into loggedLines after the case ends.
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // These building blocks are checked as pure functions, without any network.
    void generatedValuesHaveTheirShape();
    void challengeFollowsTheS256Rule();
    void authorizationUrlKeepsOrderAndEncoding();
    void tokenRequestKeepsFieldOrder();
    void listenerFailureText_data();
    void listenerFailureText();

    // These tests run against an HttpFixture whose answers each test scripts.
    void successAgainstScriptedServer();
    void failureAgainstScriptedServer_data();
    void failureAgainstScriptedServer();
    void listenerThatWillNotStart();
    void browserThatWillNotOpen();
    void abandonedAttemptClosesItsListener();

    // These tests run full attempts against the shared vantu-server, using a test browser on its
    // pages.
    void serverSignInRegistersOnceAndReusesTheClient();
    void serverStateMismatch();
    void serverTokenRefusalThenRegistersAgain();
    void serverTimeout();
    void serverCancelledInTheBrowser();

private:
    // One server serves all tests. Registered clients and users persist across tests, while each
    // test's Device keeps its own local storage.
    ServerFixture m_server;
};

// 64 and 32 are exact lengths. The challenge is 43 characters because a 32-byte SHA-256 digest
// takes ceil(32×4/3) = 43 base64 characters once padding is dropped. Comparing two verifiers only
// shows they differ between calls.
void DesktopSignInTest::generatedValuesHaveTheirShape()
{
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString verifier = session::DesktopSignIn::makeVerifier();
    const QString state = session::DesktopSignIn::makeState();
    QCOMPARE(verifier.size(), 64);
    QCOMPARE(session::DesktopSignIn::challengeFor(verifier).size(), 43);
    QCOMPARE(state.size(), 32);
    QVERIFY(alphabet.match(verifier).hasMatch());
    QVERIFY(alphabet.match(state).hasMatch());
    QVERIFY(verifier != session::DesktopSignIn::makeVerifier());
    // "+" and "/" become "-" and "_", and the padding goes.
    QCOMPARE(session::DesktopSignIn::base64Url(QByteArray::fromHex("fbff")), QStringLiteral("-_8"));
}

// The verifier here is only three characters long, so challengeFor is checked on its own,
// independent of makeVerifier's length.
void DesktopSignInTest::challengeFollowsTheS256Rule()
{
    // SHA-256 of "abc" is ba7816bf…f20015ad, the standard test vector; here in base64url.
    QCOMPARE(session::DesktopSignIn::challengeFor(QStringLiteral("abc")),
             QStringLiteral("ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"));
}

void DesktopSignInTest::authorizationUrlKeepsOrderAndEncoding()
{
    // The client id mixes a space, "+", "/", "!" and a non-ASCII letter. The expected bytes show a
    // space as %20 (not "+"), "+" and "/" percent-encoded, "!" kept, and é as its UTF-8 bytes
    // %C3%A9. The redirect URI is fully escaped and the scope is always "vantu.read vantu.write".
    const QUrl url = session::DesktopSignIn::authorizationUrl(
        QStringLiteral("http://127.0.0.1:8787/api/v1"), QStringLiteral("a b+c/!é"),
        QStringLiteral("http://127.0.0.1:5123/callback"), QStringLiteral("st-_"), QStringLiteral("ch~"));
    // Comparing the encoded bytes pins both the parameter order and every escape.
    QCOMPARE(url.toEncoded(), QByteArrayLiteral("http://127.0.0.1:8787/api/v1/oauth/authorize?response_type=code"
                                                "&client_id=a%20b%2Bc%2F!%C3%A9"
                                                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123%2Fcallback"
                                                "&scope=vantu.read%20vantu.write&state=st-_&code_challenge=ch~"
                                                "&code_challenge_method=S256"));
}

void DesktopSignInTest::tokenRequestKeepsFieldOrder()
{
    // Unlike the authorization address, the form body writes a space as "+" and "~" as %7E: "c
    // o+d~e" becomes "c+o%2Bd%7Ee". "*" in the client id and "_-" in the verifier pass unchanged.
    QCOMPARE(session::DesktopSignIn::tokenRequestBody(QStringLiteral("c o+d~e"), QStringLiteral("ver_-"),
                                                      QStringLiteral("http://127.0.0.1:5123/callback"),
                                                      QStringLiteral("client*1")),
             QByteArrayLiteral("grant_type=authorization_code&code=c+o%2Bd%7Ee&code_verifier=ver_-"
                               "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123%2Fcallback&client_id=client*1"));
}

void DesktopSignInTest::listenerFailureText_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("unavailable");
    // The first four rows differ in wording and letter case, yet each must be read as the build
    // lacking the listener. The last row is an ordinary failure, reported with its reason.
    QTest::newRow("missing plugin") << QStringLiteral("Plugin localhost not Found") << true;
    QTest::newRow("refused command") << QStringLiteral("command start_listener not allowed") << true;
    QTest::newRow("unknown command") << QStringLiteral("Unknown command") << true;
    QTest::newRow("forbidden") << QStringLiteral("FORBIDDEN by policy") << true;
    QTest::newRow("busy address") << QStringLiteral("The address is protected") << false;
}

void DesktopSignInTest::listenerFailureText()
{
    QFETCH(QString, reason);
    QFETCH(bool, unavailable);
    const QString text = session::DesktopSignIn::listenerFailureText(reason);
    // For an unavailable build, the text opens with a fixed sentence, mentions "./run demo" and
    // ends with the raw reason in brackets. Any other reason follows the plain prefix unchanged.
    if (unavailable) {
        QVERIFY(text.startsWith(
            QStringLiteral("Browser sign-in isn't available in this desktop build — rebuild/restart the app (")));
        QVERIFY(text.endsWith(QStringLiteral("[") + reason + QStringLiteral("]")));
        QVERIFY(text.contains(QStringLiteral("./run demo")));
    } else {
        QCOMPARE(text, QStringLiteral("Couldn't start the sign-in listener: ") + reason);
    }
}

void DesktopSignInTest::successAgainstScriptedServer()
{
    // Paths ending in "/oauth/register" get a client id, and every other request gets the token
    // reply. The test later checks that exactly these two requests arrived, in this order.
    testing::HttpFixture server([](const testing::HttpExchange &request) -> testing::HttpAnswer {
        if (request.path().endsWith("/oauth/register"))
            return {201, R"({"client_id":"desk-1"})"};
        return {200, R"({"access_token":"acc-1","refresh_token":"ref-1","token_type":"Bearer"})"};
    });
    Device device;
    auto flow = device.makeFlow(server.baseUrl());
    Attempt attempt;
    QString state;
    attempt.run(*flow, device.desktop, [&](const QUrl &opened) {
        state = queryOf(opened).queryItemValue(QStringLiteral("state"));
        TestBrowser browser;
        // The browser's own favicon request, and another path with a query, are not the redirect.
        QUrl favicon = callbackFor(opened, QString());
        // Keeps the listener's host and port but changes the path, so only the path decides
        // whether a request is the redirect.
        favicon.setPath(QStringLiteral("/favicon.ico"));
        QUrl elsewhere = callbackFor(opened, QStringLiteral("code=stray&state=") + state);
        elsewhere.setPath(QStringLiteral("/elsewhere"));
        // Both stray requests must get a 404 without the success page, and the flow must still be
        // running afterwards. Only the "/callback" path may end the attempt.
        for (const QUrl &stray : {favicon, elsewhere}) {
            const auto strayPage = browser.get(stray);
            QCOMPARE(strayPage.status, 404);
            QVERIFY(!strayPage.body.contains("Please return to the app."));
        }
        QVERIFY(flow->isRunning());
        // The real callback carries the state read from the opened address. The listener answers
        // it with the page that tells the user to go back to the app.
        const auto page = browser.get(callbackFor(opened, QStringLiteral("code=the-code&state=") + state));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Please return to the app."));
    });
    QVERIFY(attempt.result.has_value());
    QVERIFY2(attempt.result->ok, qPrintable(attempt.result->error));
    QCOMPARE(attempt.result->accessToken, QStringLiteral("acc-1"));
    // Success stores both tokens in the TokenStore and the client id in local storage.
    QCOMPARE(device.tokens.accessToken(), QStringLiteral("acc-1"));
    QCOMPARE(device.tokens.refreshToken(), QStringLiteral("ref-1"));
    QCOMPARE(device.clientId(), QStringLiteral("desk-1"));

    // Exactly one registration followed by one token exchange; registration is the first request.
    QCOMPARE(server.received.size(), 2);
    const auto &registration = server.received.at(0);
    QCOMPARE(registration.headers.value("content-type"), QByteArrayLiteral("application/json"));
    const QJsonObject metadata = QJsonDocument::fromJson(registration.body).object();
    QCOMPARE(metadata.value(QStringLiteral("client_name")).toString(), QStringLiteral("Vantu Chat Desktop"));
    QCOMPARE(metadata.value(QStringLiteral("redirect_uris")).toArray(),
             (QJsonArray{QStringLiteral("http://localhost/callback"), QStringLiteral("http://127.0.0.1/callback")}));
    QCOMPARE(metadata.value(QStringLiteral("grant_types")).toArray(),
             (QJsonArray{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}));
    QCOMPARE(metadata.value(QStringLiteral("scope")).toString(), QStringLiteral("vantu.read vantu.write"));

    // The token request: the form in its order, with the verifier behind the challenge.
    const auto &token = server.received.at(1);
    QCOMPARE(token.headers.value("content-type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QUrl opened = device.desktop.opened.last();
    // On success the flow cancels its listener exactly once. The recorded port must equal the port
    // inside the form's redirect_uri.
    const int port = device.desktop.cancelled.value(0);
    QVERIFY(port > 0);
    // captured(1) is the 64-character verifier and captured(2) the listener port. The ^ and $
    // anchors pin the field order as well as the values.
    static const QRegularExpression form(
        QStringLiteral("^grant_type=authorization_code&code=the-code&code_verifier=([A-Za-z0-9_-]{64})"
                       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A(\\d+)%2Fcallback&client_id=desk-1$"));
    const auto match = form.match(QString::fromLatin1(token.body));
    QVERIFY2(match.hasMatch(), token.body.constData());
    QCOMPARE(match.captured(2).toInt(), port);
    // The S256 link: hashing the verifier sent to the token endpoint must give the code_challenge
    // the browser was sent, so both belong to the same attempt.
    QCOMPARE(session::DesktopSignIn::challengeFor(match.captured(1)),
             queryOf(opened).queryItemValue(QStringLiteral("code_challenge")));
    // The listener is closed once the attempt has succeeded.
    QVERIFY(!device.desktop.listener.isListening(port));
}

void DesktopSignInTest::failureAgainstScriptedServer_data()
{
    QTest::addColumn<int>("registerStatus");
    QTest::addColumn<QByteArray>("registerBody");
    QTest::addColumn<QString>("callbackQuery"); // "{state}" stands for the attempt's state
    QTest::addColumn<int>("tokenStatus");
    QTest::addColumn<QByteArray>("tokenBody");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("clientIdAfter");

    // The register reply for rows whose registration succeeds; those rows expect "desk-2" to
    // remain unless the token reply makes the flow forget it.
    const QByteArray id = R"({"client_id":"desk-2"})";
    const QByteArray tokens = R"({"access_token":"a","refresh_token":"r"})";
    const QString good = QStringLiteral("code=c&state={state}");
    // Registration failures end the attempt before a browser opens. The callback and token columns
    // go unused there, and no client id is stored.
    QTest::newRow("registration refused")
        << 500 << id << good << 200 << tokens << "Couldn't register with the sign-in service."
        << "";
    // A missing client_id, one that is not a string, and a body that is not JSON all give the same
    // message.
    QTest::newRow("registration without client id")
        << 201 << QByteArray("{}") << good << 200 << tokens << "Sign-in service returned no client id."
        << "";
    QTest::newRow("client id not text") << 201 << QByteArray(R"({"client_id":7})") << good << 200 << tokens
                                        << "Sign-in service returned no client id."
                                        << "";
    QTest::newRow("registration not JSON")
        << 201 << QByteArray("<html>") << good << 200 << tokens << "Sign-in service returned no client id."
        << "";
    // error_description is shown in place of error and is decoded from either %20 or form "+". For
    // example, "You+said+1%2B1" reads "You said 1+1".
    QTest::newRow("browser error with description")
        << 201 << id << QStringLiteral("error=access_denied&error_description=You%20said%20no&state={state}") << 200
        << tokens << "You said no"
        << "desk-2";
    QTest::newRow("form-encoded description")
        << 201 << id << QStringLiteral("error=access_denied&error_description=You+said+1%2B1&state={state}") << 200
        << tokens << "You said 1+1"
        << "desk-2";
    // Without a description, the error code itself is shown, and an empty error falls back to
    // "Authorization failed." These rows carry no state yet report the error, so the error is
    // checked before the state.
    QTest::newRow("browser error alone") << 201 << id << QStringLiteral("error=server_error") << 200 << tokens
                                         << "server_error"
                                         << "desk-2";
    QTest::newRow("browser error empty") << 201 << id << QStringLiteral("error=") << 200 << tokens
                                         << "Authorization failed."
                                         << "desk-2";
    // A wrong or absent state, or an unreadable query, gives the verification message, and no
    // token request follows.
    QTest::newRow("state differs") << 201 << id << QStringLiteral("code=c&state=someone-else") << 200 << tokens
                                   << "Sign-in could not be verified. Try again."
                                   << "desk-2";
    QTest::newRow("state missing") << 201 << id << QStringLiteral("code=c") << 200 << tokens
                                   << "Sign-in could not be verified. Try again."
                                   << "desk-2";
    QTest::newRow("malformed query") << 201 << id << QStringLiteral("%zz&&=&state") << 200 << tokens
                                     << "Sign-in could not be verified. Try again."
                                     << "desk-2";
    // The state matches but no code is present, so the attempt ends before any exchange.
    QTest::newRow("no code") << 201 << id << QStringLiteral("state={state}") << 200 << tokens
                             << "No authorization code was returned."
                             << "desk-2";
    // A 500 from the token endpoint keeps the registered client. A 400 or 401 clears the stored
    // client id, so the next attempt registers again.
    QTest::newRow("token server error keeps the client")
        << 201 << id << good << 500 << tokens << "Couldn't complete sign-in. Try again."
        << "desk-2";
    QTest::newRow("token 400 forgets the client")
        << 201 << id << good << 400 << QByteArray(R"({"error":"invalid_grant"})")
        << "Couldn't complete sign-in. Try again."
        << "";
    QTest::newRow("token 401 forgets the client")
        << 201 << id << good << 401 << QByteArray() << "Couldn't complete sign-in. Try again."
        << "";
    // Both access_token and refresh_token are required; a reply missing either, or not JSON at
    // all, stores nothing.
    QTest::newRow("refresh token missing") << 201 << id << good << 200 << QByteArray(R"({"access_token":"a"})")
                                           << "Sign-in service returned incomplete tokens."
                                           << "desk-2";
    QTest::newRow("token reply not JSON")
        << 201 << id << good << 200 << QByteArray("ok") << "Sign-in service returned incomplete tokens."
        << "desk-2";
}

void DesktopSignInTest::failureAgainstScriptedServer()
{
    QFETCH(int, registerStatus);
    QFETCH(QByteArray, registerBody);
    QFETCH(QString, callbackQuery);
    QFETCH(int, tokenStatus);
    QFETCH(QByteArray, tokenBody);
    QFETCH(QString, message);
    QFETCH(QString, clientIdAfter);

    // Captures the fetched row by reference, so each row scripts its own statuses and bodies.
    testing::HttpFixture server([&](const testing::HttpExchange &request) -> testing::HttpAnswer {
        if (request.path().endsWith("/oauth/register"))
            return {registerStatus, registerBody};
        return {tokenStatus, tokenBody};
    });
    Device device;
    auto flow = device.makeFlow(server.baseUrl());
    Attempt attempt;
    attempt.run(*flow, device.desktop, [&](const QUrl &opened) {
        const QString state = queryOf(opened).queryItemValue(QStringLiteral("state"));
        TestBrowser browser;
        // A copy, because replace works in place and callbackQuery is compared unchanged at the
        // end.
        QString query = callbackQuery;
        browser.get(callbackFor(opened, query.replace(QStringLiteral("{state}"), state)));
    });
    QVERIFY(attempt.result.has_value());
    QVERIFY(!attempt.result->ok);
    QCOMPARE(attempt.result->error, message);
    QCOMPARE(device.clientId(), clientIdAfter);
    // No failing row leaves either token stored.
    QVERIFY(!device.tokens.hasToken());
    QVERIFY(device.tokens.refreshToken().isEmpty());
    // The listener is gone whenever it was started, and the flow can run again.
    QCOMPARE(device.desktop.cancelled.size(), device.desktop.opened.size());
    for (int port : std::as_const(device.desktop.cancelled))
        QVERIFY(!device.desktop.listener.isListening(port));
    QVERIFY(!flow->isRunning());
    // Whatever the callback said, a token request goes out only with the right state and a code.
    const bool exchanged = std::any_of(server.received.cbegin(), server.received.cend(),
                                       [](const auto &r) { return r.path().endsWith("/oauth/token"); });
    // An exchange is expected only for the "good" query, and only if the browser was opened. For
    // example, "token 400" gives true, while "registration refused" gives false because opened is
    // empty.
    QCOMPARE(exchanged, callbackQuery == QStringLiteral("code=c&state={state}") && !device.desktop.opened.isEmpty());
}

void DesktopSignInTest::listenerThatWillNotStart()
{
    // Every request gets a registration reply; that is enough, since no browser step is reached.
    testing::HttpFixture server([](const auto &) -> testing::HttpAnswer { return {201, R"({"client_id":"d"})"}; });
    Device device;
    // "Plugin not found" counts as an unavailable build, so the first attempt gets that message
    // and no browser opens.
    device.desktop.listenError = QStringLiteral("Plugin not found");
    auto flow = device.makeFlow(server.baseUrl());
    Attempt attempt;
    attempt.run(*flow, device.desktop, {});
    QVERIFY(attempt.result.has_value());
    QVERIFY(attempt.result->error.startsWith(QStringLiteral("Browser sign-in isn't available in this desktop build")));
    QVERIFY(device.desktop.opened.isEmpty());

    // Registration runs before the listener starts, so the first attempt already stored a client
    // id even though its listener failed.
    device.desktop.listenError = QStringLiteral("Too many open files");
    Attempt again;
    again.run(*flow, device.desktop, {});
    QVERIFY(again.result.has_value());
    QCOMPARE(again.result->error, QStringLiteral("Couldn't start the sign-in listener: Too many open files"));
    // The client id from the first attempt was reused: one registration only.
    QCOMPARE(server.received.size(), 1);
}

void DesktopSignInTest::browserThatWillNotOpen()
{
    testing::HttpFixture server([](const auto &) -> testing::HttpAnswer { return {201, R"({"client_id":"d"})"}; });
    Device device;
    // The listener is started before the browser open fails. The flow must still cancel it,
    // recording its port.
    device.desktop.openSucceeds = false;
    auto flow = device.makeFlow(server.baseUrl());
    Attempt attempt;
    attempt.run(*flow, device.desktop, {});
    QVERIFY(attempt.result.has_value());
    QCOMPARE(attempt.result->error, QStringLiteral("Couldn't open your browser. Try again."));
    QCOMPARE(device.desktop.cancelled.size(), 1);
    QVERIFY(!device.desktop.listener.isListening(device.desktop.cancelled.first()));
}

void DesktopSignInTest::abandonedAttemptClosesItsListener()
{
    Device device;
    // The seeded client id skips registration, so the unreachable origin is never contacted. start
    // opens the browser at once, as the next check shows without any waiting.
    device.storage.setItem(CLIENT_ID_KEY, QStringLiteral("kept"));
    auto flow = device.makeFlow(QStringLiteral("http://127.0.0.1:9"));
    bool called = false;
    QVERIFY(flow->start([&called](const auto &) { called = true; }));
    QCOMPARE(device.desktop.opened.size(), 1);
    // A second start while one attempt runs is refused.
    QVERIFY(!flow->start([](const auto &) {}));
    const int port =
        QUrl(queryOf(device.desktop.opened.first()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
            .port();
    QVERIFY(device.desktop.listener.isListening(port));
    // Destroying a running flow closes its listener and does not call the completion callback.
    flow.reset();
    QVERIFY(!device.desktop.listener.isListening(port));
    QVERIFY(!called);
}

void DesktopSignInTest::serverSignInRegistersOnceAndReusesTheClient()
{
    Device device;
    auto flow = device.makeFlow(m_server.origin());
    // Lines logged by earlier tests are dropped so only these two rounds are checked.
    loggedLines.clear();
    // Every code, state, challenge and token from both rounds, so the log check covers them all.
    QStringList secrets;
    for (int round = 0; round < 2; ++round) {
        Attempt attempt;
        attempt.run(*flow, device.desktop, [&](const QUrl &opened) {
            TestBrowser browser;
            // approve signs in on the server's pages as the given address and returns the server's
            // redirect to the callback; 302 and 303 are both accepted.
            const auto redirect = browser.approve(opened, m_server.origin(), QStringLiteral("desk.user@example.com"));
            QVERIFY2(redirect.status == 302 || redirect.status == 303, redirect.body.constData());
            const QUrlQuery back(redirect.location);
            secrets << back.queryItemValue(QStringLiteral("code")) << back.queryItemValue(QStringLiteral("state"))
                    << queryOf(opened).queryItemValue(QStringLiteral("code_challenge"));
            // Following the redirect hands the code and state to the listener, which answers 200.
            QCOMPARE(browser.get(redirect.location).status, 200);
        });
        QVERIFY(attempt.result.has_value());
        QVERIFY2(attempt.result->ok, qPrintable(attempt.result->error));
        secrets << attempt.result->accessToken << attempt.result->refreshToken;
        QCOMPARE(device.tokens.accessToken(), attempt.result->accessToken);
    }
    // Both attempts used the same registered client.
    const QString clientId = device.clientId();
    QVERIFY(!clientId.isEmpty());
    QCOMPARE(queryOf(device.desktop.opened.at(0)).queryItemValue(QStringLiteral("client_id")), clientId);
    QCOMPARE(queryOf(device.desktop.opened.at(1)).queryItemValue(QStringLiteral("client_id")), clientId);

    // The stored access token is one the server accepts.
    QNetworkRequest me(m_server.url(QStringLiteral("/api/v1/users/me")));
    me.setRawHeader("Authorization", "Bearer " + device.tokens.accessToken().toLatin1());
    QNetworkReply *reply = device.network.get(me);
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();

    // Progress went to the log, secrets did not.
    QVERIFY(loggedLines.contains(QStringLiteral("[desktop-auth] tokens stored ✓")));
    QVERIFY(loggedLines.contains(QStringLiteral("[desktop-auth] opening browser → ") + m_server.origin() +
                                 QStringLiteral("/api/v1/oauth/authorize")));
    for (const QString &line : std::as_const(loggedLines)) {
        QVERIFY(line.startsWith(QStringLiteral("[desktop-auth] ")));
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(secret.isEmpty() || !line.contains(secret), qPrintable(line));
    }
}

void DesktopSignInTest::serverStateMismatch()
{
    Device device;
    auto flow = device.makeFlow(m_server.origin());
    Attempt attempt;
    attempt.run(*flow, device.desktop, [&](const QUrl &opened) {
        TestBrowser browser;
        const auto redirect = browser.approve(opened, m_server.origin(), QStringLiteral("mismatch@example.com"));
        // The server's own redirect with only its state replaced. The code is still valid, yet the
        // flow must refuse it; the client id remains because registration succeeded.
        QUrlQuery tampered(redirect.location);
        tampered.removeAllQueryItems(QStringLiteral("state"));
        tampered.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        QUrl location = redirect.location;
        location.setQuery(tampered);
        browser.get(location);
    });
    QVERIFY(attempt.result.has_value());
    QCOMPARE(attempt.result->error, QStringLiteral("Sign-in could not be verified. Try again."));
    QVERIFY(!device.tokens.hasToken());
    QVERIFY(!device.clientId().isEmpty());
}

void DesktopSignInTest::serverTokenRefusalThenRegistersAgain()
{
    TestBrowser admin;
    QNetworkAccessManager network;
    // Sends JSON to the server's dev endpoints and requires a 204; the verb defaults to POST.
    auto devPost = [&](const QString &path, const QJsonObject &body, const QByteArray &verb = "POST") {
        QNetworkRequest request(m_server.url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = network.sendCustomRequest(request, verb, QJsonDocument(body).toJson());
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
        reply->deleteLater();
    };

    Device device;
    auto flow = device.makeFlow(m_server.origin());
    const QString email = QStringLiteral("refused@example.com");
    auto play = [&](const QUrl &opened) {
        TestBrowser browser;
        const auto redirect = browser.approve(opened, m_server.origin(), email);
        browser.get(redirect.location);
    };

    // Makes the server answer 400 to POSTs matching "/oauth/token$", so only the code exchange
    // fails.
    devPost(QStringLiteral("/api/v1/dev/faults/status"),
            {{QStringLiteral("method"), QStringLiteral("POST")},
             {QStringLiteral("path_pattern"), QStringLiteral("/oauth/token$")},
             {QStringLiteral("status"), 400}});
    Attempt refused;
    refused.run(*flow, device.desktop, play);
    QVERIFY(refused.result.has_value());
    // The fault is cleared before the assertions, which could return early, so later tests see a
    // normal server.
    devPost(QStringLiteral("/api/v1/dev/faults"), {}, "DELETE");
    QCOMPARE(refused.result->error, QStringLiteral("Couldn't complete sign-in. Try again."));
    QVERIFY(device.clientId().isEmpty());
    // Storage no longer holds the refused client, so its id is read from the first opened address.
    const QString firstClient = queryOf(device.desktop.opened.at(0)).queryItemValue(QStringLiteral("client_id"));

    Attempt next;
    next.run(*flow, device.desktop, play);
    QVERIFY(next.result.has_value());
    QVERIFY2(next.result->ok, qPrintable(next.result->error));
    QVERIFY(!device.clientId().isEmpty());
    // The next attempt registered a new client instead of reusing the forgotten one.
    QVERIFY(device.clientId() != firstClient);
    QVERIFY(device.tokens.hasToken());
}

void DesktopSignInTest::serverTimeout()
{
    Device device;
    auto flow = device.makeFlow(m_server.origin());
    // With a 300 ms wait and a play that does nothing, the attempt must time out.
    flow->setBrowserWaitMs(300);
    Attempt attempt;
    attempt.run(*flow, device.desktop, [](const QUrl &) {});
    QVERIFY(attempt.result.has_value());
    QCOMPARE(attempt.result->error, QStringLiteral("Timed out waiting for the browser."));
    QCOMPARE(device.desktop.cancelled.size(), 1);
    const int port = device.desktop.cancelled.first();
    QVERIFY(!device.desktop.listener.isListening(port));

    // A browser coming back late finds nobody listening.
    TestBrowser browser;
    // Status 0: the connection fails because the listener is gone, so a late callback cannot store
    // tokens.
    QCOMPARE(browser.get(callbackFor(device.desktop.opened.first(), QStringLiteral("code=x"))).status, 0);
    QVERIFY(!device.tokens.hasToken());
}

void DesktopSignInTest::serverCancelledInTheBrowser()
{
    Device device;
    auto flow = device.makeFlow(m_server.origin());
    Attempt attempt;
    attempt.run(*flow, device.desktop, [&](const QUrl &opened) {
        TestBrowser browser;
        // Submits the authorize page's cancel choice. The server's redirect carries
        // error=access_denied with no description, so that code is reported as given.
        const auto redirect = browser.submitAuthorize(opened, QStringLiteral("cancel"), {});
        browser.get(redirect.location);
    });
    QVERIFY(attempt.result.has_value());
    QCOMPARE(attempt.result->error, QStringLiteral("access_denied"));
}

QTEST_GUILESS_MAIN(DesktopSignInTest)
#include "tst_desktop_sign_in.moc"
