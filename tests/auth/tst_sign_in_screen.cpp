// The sign-in and registration screens driven through their QML items, offscreen, against
// vantu-server: the code stages, the disabled states, the redirect, the layout's panel and toggle.
#include "AuthTestSupport.h"
#include "ServerFixture.h"

#include "AppContext.h"
#include "ToastHost.h"
#include "ViewSettings.h"

#include "app/ClientCore.h"
#include "app/Store.h"
#include "config/LocalStorage.h"
#include "config/Router.h"
#include "session/AuthSlice.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "QmlModules.h"

using namespace vantu;
using testing::ServerFixture;

namespace {
// INVITE is the in-app path the code flow should end on. INVITE_QUERY carries that same path,
// percent-encoded, as the redirect parameter, so expected routes are built by plain concatenation
// such as "/login" + INVITE_QUERY.
const auto INVITE = QStringLiteral("/invite/abc");
const auto INVITE_QUERY = QStringLiteral("?redirect=%2Finvite%2Fabc");
} // namespace

// Each test loads one QML screen into a fresh engine and window through load. It drives the screen
// with real mouse and key events, then checks the outcome through the router, the toast host, the
// view settings and the client core. initTestCase builds that client core once, against the
// fixture server.
class SignInScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once. The server must start first because the client config is built from its origin.
    // Storage and secrets files go into a temporary directory, so every run begins with no saved
    // theme or session.
    void initTestCase();
    // Runs after every test function and every data row. Resetting the window first deletes the
    // screen, which load made the window's child, so m_screen is cleared instead of left dangling.
    // Toasts are dismissed so that one test's messages cannot satisfy a later test's contains
    // check.
    void cleanup();

    void showcaseFromTheWideLayoutOnly_data();
    void showcaseFromTheWideLayoutOnly();
    void themeToggleNamesTheOtherTheme();
    void browserSignInDisablesTheEmailForm();
    void codeFlowFollowsTheRedirect();
    void registerScreenOffersOnlyTheBrowser();
    void newAccountInTheBrowserIsWelcomedBack();
    void redirectOnlyWithinTheApp_data();
    void redirectOnlyWithinTheApp();

private:
    // Returns nullptr when the QML fails to build or the window never becomes active; every caller
    // wraps the call in QVERIFY. The width defaults to 1200 and the height is always 800.
    QQuickItem *load(const QString &screen, const QString &location, int width = 1200);
    // Finds a child of the loaded screen by objectName. It returns nullptr both when nothing is
    // loaded and when no child has that name, and registerScreenOffersOnlyTheBrowser relies on the
    // second case to prove an item is absent.
    template <typename T = QQuickItem> T *item(const char *name) const
    {
        return m_screen ? m_screen->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    void click(QQuickItem *target);
    void typeText(const QString &text);
    void snapshot(const QString &name);
    QStringList toastTexts() const;
    void clearToasts();
    static QString accessibleName(QObject *object);

    ServerFixture m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<app::ClientCore> m_core;
    std::unique_ptr<ui::ViewSettings> m_view;
    // The router, the toast host and the desktop outlive each test, so load replaces the location
    // and tests count opened URLs from a "before" value.
    config::Router m_router;
    ui::ToastHost m_toasts;
    // Collects the URLs the screens ask to open in the browser, in its opened list, instead of
    // launching anything.
    testing::TestDesktop m_desktop;
    // Holds the pointers each new engine receives through AppContext::attach. It is filled once in
    // initTestCase and reused for every load.
    ui::AppContext::Parts m_appParts;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_screen = nullptr;
};

void SignInScreenTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_core =
        std::make_unique<app::ClientCore>(config::ClientConfig::forServer(m_server.origin()),
                                          app::ClientCore::Paths{m_dir.filePath(QStringLiteral("local-storage.json")),
                                                                 m_dir.filePath(QStringLiteral("secrets.json"))});
    m_view = std::make_unique<ui::ViewSettings>(m_core->storage());
    m_appParts = {&m_desktop, &m_router, m_core.get(), nullptr, &m_toasts, m_view.get()};
}

void SignInScreenTest::cleanup()
{
    m_window.reset();
    m_engine.reset();
    m_screen = nullptr;
    clearToasts();
}

void SignInScreenTest::clearToasts()
{
    // Always dismisses whatever is in row 0, using that row's IdRole. The loop ends only because
    // each dismiss removes that row.
    while (m_toasts.rowCount() > 0)
        m_toasts.dismiss(m_toasts.data(m_toasts.index(0), ui::ToastHost::IdRole).toInt());
}

QQuickItem *SignInScreenTest::load(const QString &screen, const QString &location, int width)
{
    // The route is set before the component is created, so the screen reads its location,
    // including any redirect query, while it is being built.
    m_router.replace(location);
    m_engine = std::make_unique<QQmlEngine>();
    // The context must be attached before create(), because the screen's bindings read the parts
    // as soon as they are evaluated.
    ui::AppContext::attach(*m_engine, m_appParts);
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Vantu/Auth/%1.qml").arg(screen)));
    QObject *created = component.create();
    if (!created) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(width, 800);
    m_screen = qobject_cast<QQuickItem *>(created);
    // The QObject parent makes the window own the screen, so m_window.reset() in cleanup deletes
    // it. The parent item places the screen in the window's scene.
    m_screen->setParent(m_window.get());
    m_screen->setParentItem(m_window->contentItem());
    m_screen->setSize(QSizeF(width, 800));
    m_window->show();
    m_window->requestActivate();
    // Waits for activation, because key clicks sent to an inactive window may never reach the
    // focused item.
    if (!QTest::qWaitForWindowActive(m_window.get()))
        return nullptr;
    return m_screen;
}

void SignInScreenTest::click(QQuickItem *target)
{
    QVERIFY(target);
    // Clicks the item's centre in scene coordinates, which match window coordinates because the
    // content item sits at the origin. For example, a 200×48 item at scene position (100, 40) is
    // clicked at (200, 64).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
}

void SignInScreenTest::typeText(const QString &text)
{
    // Sends one key click per character through toLatin1, so only Latin-1 text types correctly.
    // The addresses and codes used here fit within that.
    for (const QChar c : text)
        QTest::keyClick(m_window.get(), c.toLatin1());
}

// With VANTU_TEST_SCREENSHOTS naming a folder, the screens are saved there to be looked at.
void SignInScreenTest::snapshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("VANTU_TEST_SCREENSHOTS");
    if (!folder.isEmpty())
        m_window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QStringList SignInScreenTest::toastTexts() const
{
    QStringList texts;
    for (int row = 0; row < m_toasts.rowCount(); ++row)
        texts << m_toasts.data(m_toasts.index(row), ui::ToastHost::TextRole).toString();
    return texts;
}

QString SignInScreenTest::accessibleName(QObject *object)
{
    return QQmlProperty(object, QStringLiteral("Accessible.name"), qmlContext(object)).read().toString();
}

// The wide layout starts at a width of 1024. At 1023 the panel is hidden, at exactly 1024 it is
// 471 wide, and at 1800 it stops at 720.
void SignInScreenTest::showcaseFromTheWideLayoutOnly_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("panelWidth");
    QTest::newRow("narrow") << 1023 << false << 0;
    QTest::newRow("at the threshold") << 1024 << true << 471;
    QTest::newRow("wide, capped") << 1800 << true << 720;
}

void SignInScreenTest::showcaseFromTheWideLayoutOnly()
{
    QFETCH(int, width);
    QFETCH(bool, shown);
    QFETCH(int, panelWidth);
    QVERIFY(load(QStringLiteral("SignInScreen"), QStringLiteral("/login"), width));
    auto *showcase = item("showcase");
    QVERIFY(showcase);
    QCOMPARE(showcase->isVisible(), shown);
    if (shown) {
        // The width is a real number, so it is rounded before being compared with the whole-pixel
        // value.
        QCOMPARE(qRound(showcase->width()), panelWidth);
        QCOMPARE(showcase->property("eyebrow").toString(), QStringLiteral("Realtime messaging for your team"));
    }
}

void SignInScreenTest::themeToggleNamesTheOtherTheme()
{
    QVERIFY(load(QStringLiteral("SignInScreen"), QStringLiteral("/login")));
    auto *toggle = item("themeSwitch");
    QVERIFY(toggle);
    // The starting theme is whatever ViewSettings read from storage, so every expectation branches
    // on it. The second click restores it, leaving later tests with the same start state.
    const bool startedDark = m_view->dark();
    QCOMPARE(accessibleName(toggle),
             startedDark ? QStringLiteral("Switch to light mode") : QStringLiteral("Switch to dark mode"));
    click(toggle);
    QCOMPARE(m_view->dark(), !startedDark);
    // The toggle also persists the choice under the "theme" key, not only in the view settings.
    QCOMPARE(m_core->storage().value(QStringLiteral("theme")),
             startedDark ? QStringLiteral("light") : QStringLiteral("dark"));
    QCOMPARE(accessibleName(toggle),
             startedDark ? QStringLiteral("Switch to dark mode") : QStringLiteral("Switch to light mode"));
    click(toggle);
    QCOMPARE(m_view->dark(), startedDark);
}

void SignInScreenTest::browserSignInDisablesTheEmailForm()
{
    QVERIFY(load(QStringLiteral("SignInScreen"), QStringLiteral("/login")));
    auto *browserButton = item("browserButton");
    auto *emailField = item("emailField");
    auto *emailButton = item("emailButton");
    QVERIFY(browserButton && emailField && emailButton);
    // QTRY is used because the button may not be enabled yet when the screen first appears.
    QTRY_VERIFY(browserButton->isEnabled());
    QCOMPARE(accessibleName(browserButton), QStringLiteral("Continue in browser"));

    // The count is taken before the click because m_desktop keeps URLs opened by earlier tests.
    const qsizetype openedBefore = m_desktop.opened.size();
    click(browserButton);
    // The long timeout covers the client's work before it hands the authorize URL to the desktop.
    // All three controls are checked as disabled only after that URL has been opened.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.opened.size() > openedBefore, 15000);
    QCOMPARE(browserButton->property("text").toString(), QStringLiteral("Waiting for your browser…"));
    QVERIFY(!browserButton->isEnabled());
    QVERIFY(!emailField->isEnabled());
    QVERIFY(!emailButton->isEnabled());
    snapshot(QStringLiteral("sign-in-waiting-for-browser"));

    // A forged return ends the attempt with its message, and the form comes back.
    QUrl callback(
        QUrlQuery(m_desktop.opened.last()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // Reuses the redirect_uri from the opened URL but replaces the query with a state the client
    // never issued. The client must refuse this callback and put the form back.
    callback.setQuery(QStringLiteral("code=x&state=forged"));
    testing::TestBrowser().get(callback);
    QTRY_VERIFY(toastTexts().contains(QStringLiteral("Sign-in could not be verified. Try again.")));
    QTRY_VERIFY(emailButton->isEnabled());
    QVERIFY(emailField->isEnabled());
    QCOMPARE(browserButton->property("text").toString(), QStringLiteral("Continue in browser"));
    // After the refused callback the route is still /login, because nothing navigates on a failed
    // attempt.
    QCOMPARE(m_router.location(), QStringLiteral("/login"));
}

void SignInScreenTest::codeFlowFollowsTheRedirect()
{
    // The footer link carries the redirect query over to /register. back() returns to /login on
    // the same loaded items, so the later stages run on this screen without a reload.
    QVERIFY(load(QStringLiteral("SignInScreen"), QStringLiteral("/login") + INVITE_QUERY));
    auto *footerLink = item("footerLink");
    QVERIFY(footerLink);
    QCOMPARE(accessibleName(footerLink), QStringLiteral("Create an account"));
    click(footerLink);
    QCOMPARE(m_router.location(), QStringLiteral("/register") + INVITE_QUERY);
    m_router.back();

    // Stage 1: the address, submitted with Enter.
    auto *emailInput = item("emailInput");
    QVERIFY(emailInput);
    // At the first stage the address field does not take focus by itself, so forceActiveFocus is
    // needed before typing.
    QVERIFY(!emailInput->hasActiveFocus());
    const QString email = QStringLiteral("screen.user@example.com");
    emailInput->forceActiveFocus();
    typeText(email);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(toastTexts().contains(QStringLiteral("We sent a 6-digit code to your email.")), 10000);

    // Stage 2: the boxes take focus by themselves.
    auto *otpInput = item("otpInput");
    auto *verifyButton = item("verifyButton");
    QVERIFY(otpInput && verifyButton);
    QTRY_VERIFY(otpInput->isVisible());
    QTRY_VERIFY(otpInput->hasActiveFocus());
    QCOMPARE(m_screen->property("codeSent").toBool(), true);

    // Reads the latest code the server issued for this address, directly from the server.
    testing::ApiClient mailbox(m_server);
    QString code = mailbox.latestCode(email);
    QCOMPARE(code.size(), 6);

    // Five characters: the button stays off and Enter only asks for the rest.
    typeText(code.left(5));
    QCOMPARE(otpInput->property("text").toString(), code.left(5));
    QVERIFY(!verifyButton->isEnabled());
    snapshot(QStringLiteral("sign-in-code-stage"));
    clearToasts();
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    // With only five characters, Enter produces just this one toast, and working stays false
    // because no request was made. clearToasts just before makes the whole-list comparison exact.
    QCOMPARE(toastTexts(), QStringList{QStringLiteral("Enter all 6 digits.")});
    QCOMPARE(m_screen->property("working").toBool(), false);

    // "Use a different email" keeps the address and empties the code.
    click(item("differentEmailButton"));
    QCOMPARE(m_screen->property("codeSent").toBool(), false);
    QCOMPARE(emailInput->property("text").toString(), email);
    QCOMPARE(otpInput->property("text").toString(), QString());
    // Sends a new code after going back. The code is fetched again afterwards because the code
    // needed now is the one issued for this second send.
    click(item("emailButton"));
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->property("codeSent").toBool(), 10000);
    QTRY_VERIFY(otpInput->hasActiveFocus());
    code = mailbox.latestCode(email);

    // A wrong code: the server's reason, and the screen stays.
    typeText(QStringLiteral("zzzzzz"));
    QTRY_VERIFY(verifyButton->isEnabled());
    const qsizetype before = toastTexts().size();
    click(verifyButton);
    QTRY_VERIFY_WITH_TIMEOUT(toastTexts().size() > before, 10000);
    QVERIFY(!m_core->store().auth().error().isEmpty());
    QCOMPARE(toastTexts().last(), m_core->store().auth().error());
    QCOMPARE(m_router.location(), QStringLiteral("/login") + INVITE_QUERY);
    QTRY_VERIFY(otpInput->hasActiveFocus());

    // The right one: welcome, then the redirect path whatever onboarding says.
    otpInput->setProperty("text", QString());
    typeText(code);
    QTRY_VERIFY(verifyButton->isEnabled());
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    // The route lands on INVITE, the decoded redirect, rather than the usual destination.
    QTRY_VERIFY_WITH_TIMEOUT(m_router.location() == INVITE, 10000);
    QVERIFY(toastTexts().contains(QStringLiteral("Welcome back.")));
    QVERIFY(m_core->store().auth().isAuthenticated());
}

void SignInScreenTest::registerScreenOffersOnlyTheBrowser()
{
    QVERIFY(load(QStringLiteral("RegisterScreen"), QStringLiteral("/register") + INVITE_QUERY));
    QVERIFY(!item("emailInput"));
    QVERIFY(!item("emailButton"));
    auto *browserButton = item("browserButton");
    QVERIFY(browserButton);
    snapshot(QStringLiteral("register"));
    QCOMPARE(accessibleName(browserButton), QStringLiteral("Continue in browser"));
    QCOMPARE(item("showcase")->property("eyebrow").toString(), QStringLiteral("Start free — no credit card"));
    auto *footerLink = item("footerLink");
    QCOMPARE(accessibleName(footerLink), QStringLiteral("Sign in"));
    click(footerLink);
    QCOMPARE(m_router.location(), QStringLiteral("/login") + INVITE_QUERY);
}

void SignInScreenTest::newAccountInTheBrowserIsWelcomedBack()
{
    // No redirect is given here, so a successful sign-in should end at the default /chat.
    QVERIFY(load(QStringLiteral("RegisterScreen"), QStringLiteral("/register")));
    auto *browserButton = item("browserButton");
    QTRY_VERIFY(browserButton->isEnabled());
    const qsizetype openedBefore = m_desktop.opened.size();
    click(browserButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.opened.size() > openedBefore, 15000);
    QCOMPARE(browserButton->property("text").toString(), QStringLiteral("Waiting for your browser…"));

    testing::TestBrowser browser;
    // approve walks the server's authorize step for the given address and returns the server's
    // response. Its redirect location holds the code for the client's callback. A 302 or 303 is
    // required, and on failure the response body is printed.
    const auto redirect =
        browser.approve(m_desktop.opened.last(), m_server.origin(), QStringLiteral("brand.new@example.com"));
    QVERIFY2(redirect.status == 302 || redirect.status == 303, redirect.body.constData());
    browser.get(redirect.location);
    // A new account is greeted like any other and goes to the chat, not to onboarding.
    QTRY_VERIFY_WITH_TIMEOUT(m_router.location() == QStringLiteral("/chat"), 10000);
    QVERIFY(toastTexts().contains(QStringLiteral("Welcome back.")));
    QVERIFY(m_core->store().auth().isAuthenticated());
    QCOMPARE(m_core->store().auth().user().value(QStringLiteral("email")).toString(),
             QStringLiteral("brand.new@example.com"));
}

// Only a redirect that decodes to a path starting with a single "/" is carried into the register
// link, still percent-encoded as given. A full URL, a value starting with "//", and one starting
// with "/\" are all dropped, leaving the bare "/register".
void SignInScreenTest::redirectOnlyWithinTheApp_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("registerLink");
    QTest::newRow("none") << QString() << QStringLiteral("/register");
    QTest::newRow("app path") << QStringLiteral("?redirect=%2Finvite%2Fabc%3Fx%3D1")
                              << QStringLiteral("/register?redirect=%2Finvite%2Fabc%3Fx%3D1");
    QTest::newRow("other site") << QStringLiteral("?redirect=https%3A%2F%2Fexample.net%2F")
                                << QStringLiteral("/register");
    QTest::newRow("no scheme") << QStringLiteral("?redirect=%2F%2Fexample.net") << QStringLiteral("/register");
    QTest::newRow("backslash") << QStringLiteral("?redirect=%2F%5Cexample.net") << QStringLiteral("/register");
}

// The footer link shows which redirect, if any, the sign-in screen accepted from its own location.
void SignInScreenTest::redirectOnlyWithinTheApp()
{
    QFETCH(QString, query);
    QFETCH(QString, registerLink);
    QVERIFY(load(QStringLiteral("SignInScreen"), QStringLiteral("/login") + query));
    click(item("footerLink"));
    QCOMPARE(m_router.location(), registerLink);
}

QTEST_MAIN(SignInScreenTest)
#include "tst_sign_in_screen.moc"
