// The signed-out screens' workflow without QML, against vantu-server: the e-mail address and code
// stages, where a verified user goes, and the browser sign-in's failures.
#include "AuthTestSupport.h"
#include "ClientStack.h"
#include "ServerFixture.h"

#include "app/ClientCore.h"
#include "app/Store.h"
#include "config/Router.h"
#include "session/AuthSlice.h"
#include "session/DesktopSignIn.h"
#include "session/SignInFlow.h"

#include <QSignalSpy>
#include <QTest>

using namespace vantu;
using session::SignInFlow;

// The tests share one server, one client stack and one router, but each gets a new SignInFlow in
// init and drops it in cleanup.
class SignInFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emailMustLookLikeAnAddress_data();
    void emailMustLookLikeAnAddress();
    void codeStages();
    void verifiedUserGoesTo_data();
    void verifiedUserGoesTo();
    void redirectSurvivesTheScreenClosing();
    void browserFailureEndsTheWait();

private:
    // Asks for a code for `email` and waits for the second stage.
    bool reachCodeStage(const QString &email);
    QString latestCode(const QString &email) { return testing::ApiClient(m_server).latestCode(email); }

    testing::ServerFixture m_server;
    std::unique_ptr<testing::ClientStack> m_device;
    std::unique_ptr<app::ClientCore> m_core;
    // Shared across tests, so browserFailureEndsTheWait counts only addresses opened after its own
    // start.
    testing::TestDesktop m_desktop;
    config::Router m_router;
    std::unique_ptr<SignInFlow> m_flow;
    // Each notice is stored as "success: " or "error: " followed by its text, so tests compare
    // whole lists.
    QStringList m_notices;
};

// Accounts created in one test stay on the server for the rest. Each test therefore signs in with
// its own address.
void SignInFlowTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_device = std::make_unique<testing::ClientStack>(m_server.origin());
    m_core = m_device->startClient();
    QVERIFY(m_core->authOperations());
}

void SignInFlowTest::init()
{
    // Every test starts at "/login" with no notices and a fresh flow wired to the shared client.
    m_router.replace(QStringLiteral("/login"));
    m_notices.clear();
    m_flow = std::make_unique<SignInFlow>();
    app::ClientCore &core = *m_core;
    m_flow->setOperations(core.authOperations());
    m_flow->setAuthSlice(&core.store().auth());
    m_flow->setRouter(&m_router);
    // Each browser sign-in gets a new DesktopSignIn built on the client's own network, tokens and
    // storage.
    m_flow->setBrowserSignInFactory([this] {
        app::ClientCore &c = *m_core;
        return std::make_unique<session::DesktopSignIn>(m_desktop, c.network(), c.tokens(), c.storage(),
                                                        m_server.origin() + QStringLiteral("/api/v1"));
    });
    connect(m_flow.get(), &SignInFlow::notice, this, [this](SignInFlow::Notice kind, const QString &text) {
        m_notices << (kind == SignInFlow::Notice::Success ? QStringLiteral("success: ") : QStringLiteral("error: ")) +
                         text;
    });
    QVERIFY(m_flow->ready());
}

void SignInFlowTest::cleanup()
{
    // The flow may already be null after redirectSurvivesTheScreenClosing; resetting an empty
    // unique_ptr does nothing.
    m_flow.reset();
}

bool SignInFlowTest::reachCodeStage(const QString &email)
{
    m_flow->setEmail(email);
    m_flow->sendCode();
    // Returns false if the code stage is not reached within 10 s.
    return QTest::qWaitFor([&] { return m_flow->stage() == SignInFlow::Stage::CodeEntry; }, 10000);
}

void SignInFlowTest::emailMustLookLikeAnAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("sent");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank") << QStringLiteral("   ") << false;
    QTest::newRow("no at sign") << QStringLiteral("someone.example.com") << false;
    QTest::newRow("no domain") << QStringLiteral("someone@") << false;
    QTest::newRow("space inside") << QStringLiteral("some one@example.com") << false;
    // The only accepted row. Its surrounding spaces are trimmed, and the trimmed address is what
    // is kept.
    QTest::newRow("padded") << QStringLiteral("  padded@example.com ") << true;
}

void SignInFlowTest::emailMustLookLikeAnAddress()
{
    QFETCH(QString, typed);
    QFETCH(bool, sent);
    // Rejected addresses must not change working, because validation runs before any request is
    // made.
    QSignalSpy working(m_flow.get(), &SignInFlow::workingChanged);
    m_flow->setEmail(typed);
    m_flow->sendCode();
    QCOMPARE(m_flow->emailInvalid(), !sent);
    // A valid address switches to SendingCode at once, before the server answers.
    QCOMPARE(m_flow->activity(), sent ? SignInFlow::Activity::SendingCode : SignInFlow::Activity::Idle);
    if (!sent) {
        QVERIFY(working.isEmpty());
        // Typing again takes the complaint away.
        m_flow->setEmail(typed + QLatin1Char('x'));
        QVERIFY(!m_flow->emailInvalid());
        return;
    }
    QCOMPARE(m_flow->email(), typed.trimmed());
    QTRY_COMPARE_WITH_TIMEOUT(m_flow->activity(), SignInFlow::Activity::Idle, 10000);
    QCOMPARE(m_notices, QStringList{QStringLiteral("success: We sent a 6-digit code to your email.")});
}

void SignInFlowTest::codeStages()
{
    const QString email = QStringLiteral("stages@example.com");
    QVERIFY(reachCodeStage(email));

    // Pasted text is cut to six characters; five are not enough and nothing is sent.
    m_flow->setCode(QStringLiteral("12345678"));
    QCOMPARE(m_flow->code(), QStringLiteral("123456"));
    m_flow->setCode(QStringLiteral("12345"));
    QVERIFY(!m_flow->codeComplete());
    m_notices.clear();
    // Five characters produce an error notice and no request; activity stays Idle.
    m_flow->verifyCode();
    QCOMPARE(m_notices, QStringList{QStringLiteral("error: Enter all 6 digits.")});
    QCOMPARE(m_flow->activity(), SignInFlow::Activity::Idle);

    // "Use a different email" keeps the address and empties the code.
    m_flow->useDifferentEmail();
    QCOMPARE(m_flow->stage(), SignInFlow::Stage::EmailEntry);
    QCOMPARE(m_flow->email(), email);
    QCOMPARE(m_flow->code(), QString());
    QVERIFY(reachCodeStage(email));

    // A wrong code: the server's reason, the boxes handed back, the screen stays.
    QSignalSpy rejected(m_flow.get(), &SignInFlow::codeRejected);
    m_notices.clear();
    m_flow->setCode(QStringLiteral("zzzzzz"));
    m_flow->verifyCode();
    // VerifyingCode and working are set at once and last until the server answers.
    QCOMPARE(m_flow->activity(), SignInFlow::Activity::VerifyingCode);
    QVERIFY(m_flow->working());
    QTRY_COMPARE_WITH_TIMEOUT(rejected.count(), 1, 10000);
    // The error notice carries the auth slice's error text from the server.
    const QString reason = m_core->store().auth().error();
    QVERIFY(!reason.isEmpty());
    QCOMPARE(m_notices, QStringList{QStringLiteral("error: ") + reason});
    QCOMPARE(m_router.location(), QStringLiteral("/login"));
    QVERIFY(!m_flow->working());
}

void SignInFlowTest::verifiedUserGoesTo_data()
{
    QTest::addColumn<bool>("member");
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("destination");
    // A local redirect wins. Otherwise members go to /chat and new accounts go to /onboarding.
    // "//example.net/x" points at another host and is ignored.
    QTest::newRow("new account") << false << QString() << QStringLiteral("/onboarding");
    QTest::newRow("member of a workspace") << true << QString() << QStringLiteral("/chat");
    QTest::newRow("redirect wins") << false << QStringLiteral("/invite/abc") << QStringLiteral("/invite/abc");
    QTest::newRow("other site ignored") << true << QStringLiteral("//example.net/x") << QStringLiteral("/chat");
}

void SignInFlowTest::verifiedUserGoesTo()
{
    QFETCH(bool, member);
    QFETCH(QString, redirect);
    QFETCH(QString, destination);
    const QString email = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('.')) +
                          QStringLiteral("@example.com");
    if (member) {
        testing::ApiClient api(m_server);
        // For members, signs in through the API and creates an organization named after the tag
        // before the flow runs.
        QVERIFY(!api.createOrganization(api.signIn(email), QString::fromLatin1(QTest::currentDataTag())).isEmpty());
    }
    m_flow->setRedirect(redirect);
    QVERIFY(reachCodeStage(email));
    // The real code the server issued for this address.
    m_flow->setCode(latestCode(email));
    m_notices.clear();
    m_flow->verifyCode();
    QTRY_COMPARE_WITH_TIMEOUT(m_router.location(), destination, 10000);
    QCOMPARE(m_notices, QStringList{QStringLiteral("success: Welcome back.")});
    QVERIFY(m_core->store().auth().isAuthenticated());
    QCOMPARE(m_flow->activity(), SignInFlow::Activity::Idle);
}

// A route guard may unload the sign-in screen, and the flow with it, as soon as the session
// counts as signed in; the redirect must still be followed.
void SignInFlowTest::redirectSurvivesTheScreenClosing()
{
    const QString email = QStringLiteral("guarded@example.com");
    m_flow->setRedirect(QStringLiteral("/invite/guarded"));
    QVERIFY(reachCodeStage(email));
    m_flow->setCode(latestCode(email));
    // Signed out first, so the verification turns the session on.
    QVERIFY(testing::settle([&](auto done) { m_core->authOperations()->logoutUser(done); }));
    session::AuthSlice &auth = m_core->store().auth();
    // Drops the flow as soon as the session turns authenticated. The router must still reach the
    // redirect afterwards.
    const auto unload = connect(&auth, &session::AuthSlice::isAuthenticatedChanged, this, [this, &auth] {
        if (auth.isAuthenticated())
            m_flow.reset();
    });
    m_flow->verifyCode();
    QTRY_COMPARE_WITH_TIMEOUT(m_router.location(), QStringLiteral("/invite/guarded"), 10000);
    QVERIFY(!m_flow);
    disconnect(unload);
}

void SignInFlowTest::browserFailureEndsTheWait()
{
    QSignalSpy finished(m_flow.get(), &SignInFlow::browserSignInFinished);
    const qsizetype openedBefore = m_desktop.opened.size();
    // busy is set at once, before the browser has opened.
    m_flow->signInWithBrowser();
    QVERIFY(m_flow->busy());
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.opened.size() > openedBefore, 15000);

    // Nothing else starts while the browser is out.
    m_flow->setEmail(QStringLiteral("waiting@example.com"));
    m_flow->sendCode();
    // sendCode is ignored while the browser is out, and the activity stays WaitingForBrowser.
    QCOMPARE(m_flow->activity(), SignInFlow::Activity::WaitingForBrowser);

    QUrl callback(
        QUrlQuery(m_desktop.opened.last()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // A state that is not the attempt's, so the attempt ends with the verification message.
    callback.setQuery(QStringLiteral("code=x&state=forged"));
    testing::TestBrowser().get(callback);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // browserSignInFinished reports false as its first argument for a failed attempt.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(m_notices, QStringList{QStringLiteral("error: Sign-in could not be verified. Try again.")});
    QVERIFY(!m_flow->busy());
    // A failed browser sign-in leaves the router on "/login".
    QCOMPARE(m_router.location(), QStringLiteral("/login"));
}

QTEST_MAIN(SignInFlowTest)
#include "tst_sign_in_flow.moc"
