/*
 * Drives the sign-in screen: e-mail entry followed by a one-time code, or sign-in in the browser
 * instead. Nothing starts until ready(), which needs the operations, slice, router and browser
 * factory all set. m_activity tracks the one request that may run at a time, and each action
 * starts only from Idle. Callbacks capture QPointers and plain copies because the flow can be
 * destroyed while a request is out, and finishSignIn still navigates in that case. Results reach
 * the screen as notice signals, and the slice's error text is preferred over the fixed messages.
 */
#include "session/SignInFlow.h"

#include "config/Router.h"
#include "config/Routes.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/DesktopSignIn.h"

#include <QRegularExpression>
#include <QUrl>

namespace vantu::session {

namespace {
// These strings are only marked for translation here; tr translates them where they are used.
const char *const CODE_SENT = QT_TRANSLATE_NOOP("vantu::session::SignInFlow", "We sent a 6-digit code to your email.");
const char *const SEND_FAILED = QT_TRANSLATE_NOOP("vantu::session::SignInFlow", "Couldn't send the code. Try again.");
const char *const CODE_INCOMPLETE = QT_TRANSLATE_NOOP("vantu::session::SignInFlow", "Enter all 6 digits.");
const char *const VERIFY_FAILED = QT_TRANSLATE_NOOP("vantu::session::SignInFlow", "That code didn't work. Try again.");
const char *const BROWSER_FAILED =
    QT_TRANSLATE_NOOP("vantu::session::SignInFlow", "Browser sign-in failed. Try again.");
const char *const WELCOME = QT_TRANSLATE_NOOP("vantu::session::SignInFlow", "Welcome back.");

// Required, and shaped like an address, as an e-mail form field insists before it submits.
bool looksLikeEmail(const QString &address)
{
    // The address must be non-empty, contain no whitespace and have exactly one "@" with text on
    // each side: "a@b" passes, while "a@b@c" and "a b@c" fail.
    static const QRegularExpression shape(QStringLiteral("^[^\\s@]+@[^\\s@]+$"));
    return shape.match(address).hasMatch();
}
} // namespace

SignInFlow::SignInFlow(QObject *parent)
    : QObject(parent)
{
}

SignInFlow::~SignInFlow() = default;

AuthOperations *SignInFlow::operations() const
{
    return m_operations;
}

AuthSlice *SignInFlow::authSlice() const
{
    return m_slice;
}

config::Router *SignInFlow::router() const
{
    return m_router;
}

void SignInFlow::setOperations(AuthOperations *operations)
{
    m_operations = operations;
    emit readyChanged();
}

void SignInFlow::setAuthSlice(AuthSlice *slice)
{
    m_slice = slice;
    emit readyChanged();
}

void SignInFlow::setRouter(config::Router *router)
{
    m_router = router;
    // The screen is made for the route shown now: its `redirect` parameter is the one to follow.
    if (m_router && m_redirect.isEmpty())
        setRedirect(m_router->queryValue(QStringLiteral("redirect")));
    emit readyChanged();
}

void SignInFlow::setBrowserSignInFactory(BrowserSignInFactory factory)
{
    m_browserFactory = std::move(factory);
    emit readyChanged();
}

bool SignInFlow::ready() const
{
    return m_operations && m_slice && m_router && m_browserFactory;
}

bool SignInFlow::working() const
{
    return m_activity == Activity::SendingCode || m_activity == Activity::VerifyingCode;
}

void SignInFlow::setActivity(Activity activity)
{
    if (activity == m_activity)
        return;
    // The derived working and busy values are taken first, so their signals fire only when they
    // actually change.
    const bool wasWorking = working();
    const bool wasBusy = busy();
    m_activity = activity;
    emit activityChanged();
    if (working() != wasWorking)
        emit workingChanged();
    if (busy() != wasBusy)
        emit busyChanged();
}

void SignInFlow::setStage(Stage stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    emit stageChanged();
}

void SignInFlow::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit emailChanged();
    // Editing the address clears the invalid mark left by an earlier send attempt.
    setEmailInvalid(false);
}

void SignInFlow::setEmailInvalid(bool invalid)
{
    if (invalid == m_emailInvalid)
        return;
    m_emailInvalid = invalid;
    emit emailInvalidChanged();
}

void SignInFlow::setCode(const QString &code)
{
    // Input longer than CODE_LENGTH characters is cut off, so a longer pasted string keeps only
    // its start.
    const QString kept = code.left(CODE_LENGTH);
    if (kept == m_code)
        return;
    const bool wasComplete = codeComplete();
    m_code = kept;
    emit codeChanged();
    if (codeComplete() != wasComplete)
        emit codeCompleteChanged();
}

QString SignInFlow::inAppPath(const QString &redirect)
{
    const bool path = redirect.startsWith(QLatin1Char('/')) && !redirect.startsWith(QLatin1String("//")) &&
                      !redirect.contains(QLatin1Char('\\'));
    return path ? redirect : QString();
}

void SignInFlow::setRedirect(const QString &redirect)
{
    const QString path = inAppPath(redirect);
    if (path == m_redirect)
        return;
    m_redirect = path;
    emit redirectChanged();
}

QString SignInFlow::withRedirect(const QString &path) const
{
    if (m_redirect.isEmpty())
        return path;
    // Encoded as a web page's encodeURIComponent would, so links read the same everywhere.
    return path + QStringLiteral("?redirect=") + QString::fromLatin1(QUrl::toPercentEncoding(m_redirect, "!*'()"));
}

void SignInFlow::followLink(const QString &path)
{
    if (m_router)
        m_router->push(withRedirect(path));
}

QString SignInFlow::authError(const QString &fallback) const
{
    const QString message = m_slice ? m_slice->error() : QString();
    return message.isEmpty() ? fallback : message;
}

void SignInFlow::sendCode()
{
    if (m_activity != Activity::Idle || !ready())
        return;
    const QString address = m_email.trimmed();
    if (!looksLikeEmail(address)) {
        setEmailInvalid(true);
        return;
    }
    // The trimmed address is written back, so the code step verifies the same address the code was
    // sent to.
    setEmail(address);
    setActivity(Activity::SendingCode);
    QPointer<SignInFlow> self(this);
    m_operations->sendLoginOtp(address, [self](bool fulfilled) {
        if (!self)
            return;
        self->setActivity(Activity::Idle);
        if (!fulfilled) {
            emit self->notice(Notice::Error, self->authError(SignInFlow::tr(SEND_FAILED)));
            return;
        }
        self->setStage(Stage::CodeEntry);
        emit self->notice(Notice::Success, SignInFlow::tr(CODE_SENT));
    });
}

void SignInFlow::verifyCode()
{
    if (m_activity != Activity::Idle || m_stage != Stage::CodeEntry)
        return;
    // Checked before ready(), so an incomplete code is reported even when a dependency is missing.
    if (!codeComplete()) {
        emit notice(Notice::Error, SignInFlow::tr(CODE_INCOMPLETE));
        return;
    }
    if (!ready())
        return;
    setActivity(Activity::VerifyingCode);
    QPointer<SignInFlow> self(this);
    QPointer<AuthOperations> operations = m_operations;
    const QPointer<config::Router> router = m_router;
    const QString redirect = m_redirect;
    // On failure the flow must still exist to show the error; on success the destination is chosen
    // from copies taken now, so the redirect in force when the code was submitted wins over any
    // later change.
    m_operations->verifyLoginOtp(m_email, m_code, [self, operations, router, redirect](bool fulfilled) {
        if (!fulfilled) {
            if (!self)
                return;
            self->setActivity(Activity::Idle);
            emit self->notice(Notice::Error, self->authError(SignInFlow::tr(VERIFY_FAILED)));
            emit self->codeRejected();
            return;
        }
        QString destination = redirect;
        // Without a redirect, the onboarding flag from the last operation picks the onboarding
        // route over chat; if the operations object is gone, chat is used.
        if (destination.isEmpty())
            destination = QString::fromLatin1(
                operations && operations->lastRequiresOnboarding() ? config::routes::ONBOARDING : config::routes::CHAT);
        finishSignIn(self, router, destination);
    });
}

void SignInFlow::useDifferentEmail()
{
    if (working())
        return;
    setCode(QString());
    setStage(Stage::EmailEntry);
}

void SignInFlow::signInWithBrowser()
{
    if (m_activity != Activity::Idle)
        return;
    if (!ready()) {
        failBrowserSignIn(SignInFlow::tr(BROWSER_FAILED));
        return;
    }
    // Replaced only while no attempt runs, so never from inside its own callback.
    m_browser = m_browserFactory();
    if (!m_browser) {
        failBrowserSignIn(SignInFlow::tr(BROWSER_FAILED));
        return;
    }
    setActivity(Activity::WaitingForBrowser);
    m_browser->start([this](const DesktopSignInResult &result) {
        if (!result.ok)
            return failBrowserSignIn(result.error.isEmpty() ? SignInFlow::tr(BROWSER_FAILED) : result.error);
        completeBrowserSignIn();
    });
}

void SignInFlow::completeBrowserSignIn()
{
    if (!m_operations)
        return failBrowserSignIn(SignInFlow::tr(BROWSER_FAILED));
    QPointer<SignInFlow> self(this);
    const QPointer<config::Router> router = m_router;
    // Unlike the code path, no onboarding check is made here: without a redirect the browser path
    // lands on chat.
    const QString destination = m_redirect.isEmpty() ? QString::fromLatin1(config::routes::CHAT) : m_redirect;
    m_operations->completeExternalLogin([self, router, destination](bool fulfilled) {
        if (!fulfilled) {
            if (self)
                self->failBrowserSignIn(self->authError(SignInFlow::tr(BROWSER_FAILED)));
            return;
        }
        finishSignIn(self, router, destination);
    });
}

void SignInFlow::failBrowserSignIn(const QString &message)
{
    qCWarning(lcDesktopAuth).noquote() << "[desktop-auth] browser sign-in failed:" << message;
    emit notice(Notice::Error, message);
    setActivity(Activity::Idle);
    // Activity is reset before browserSignInFinished(false), so its handlers see the flow idle and
    // can start another attempt.
    emit browserSignInFinished(false);
}

void SignInFlow::finishSignIn(QPointer<SignInFlow> self, QPointer<config::Router> router, const QString &destination)
{
    if (self) {
        // busy() is read before the activity is reset, so browserSignInFinished(true) is emitted
        // only when a busy activity was ending.
        const bool browser = self->busy();
        self->setActivity(Activity::Idle);
        emit self->notice(Notice::Success, SignInFlow::tr(WELCOME));
        if (browser)
            emit self->browserSignInFinished(true);
    }
    // The screen that owns the flow may already be gone: a route guard can unload it as soon as
    // the session counts as signed in. The user still lands where the sign-in was meant to go.
    if (router && router->location() != destination)
        router->push(destination);
}

} // namespace vantu::session
