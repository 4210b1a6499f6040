/*
 * Runs browser sign-in for QML. signIn builds a DesktopSignIn from the parts set as properties and
 * waits for it. It then asks AuthOperations to complete the external login, and finally shows a
 * toast, settles and navigates. Every failure goes through reportFailure, which logs the failure,
 * shows a toast when a toast host is present and settles with false. settle clears busy and emits
 * finished.
 */
#include "BrowserSignIn.h"

#include "ToastHost.h"

#include "config/DesktopServices.h"
#include "config/Router.h"
#include "data/ClientCore.h"
#include "data/Store.h"
#include "session/AuthOperations.h"
#include "session/AuthSlice.h"
#include "session/DesktopSignIn.h"

namespace vantu::ui {

namespace {
const auto FALLBACK_FAILURE = QStringLiteral("Browser sign-in failed. Try again.");
const auto WELCOME = QStringLiteral("Welcome back.");
const auto DEFAULT_DESTINATION = QStringLiteral("/chat");
} // namespace

BrowserSignIn::BrowserSignIn(QObject *parent)
    : QObject(parent)
    , m_browserWaitMs(session::DESKTOP_BROWSER_WAIT_MS)
{
}

// Closes a listener still waiting when the screen goes away.
BrowserSignIn::~BrowserSignIn() = default;

QObject *BrowserSignIn::desktop() const
{
    return m_desktop;
}
QObject *BrowserSignIn::core() const
{
    return m_core;
}
QObject *BrowserSignIn::operations() const
{
    return m_operations;
}
QObject *BrowserSignIn::toasts() const
{
    return m_toasts;
}
QObject *BrowserSignIn::router() const
{
    return m_router;
}

void BrowserSignIn::setDesktop(QObject *desktop)
{
    // qobject_cast gives null for an object of another type, so a wrong part keeps ready false.
    m_desktop = qobject_cast<config::DesktopServices *>(desktop);
    emit partsChanged();
}

void BrowserSignIn::setCore(QObject *core)
{
    m_core = qobject_cast<data::ClientCore *>(core);
    emit partsChanged();
}

void BrowserSignIn::setOperations(QObject *operations)
{
    m_operations = qobject_cast<session::AuthOperations *>(operations);
    emit partsChanged();
}

void BrowserSignIn::setToasts(QObject *toasts)
{
    m_toasts = qobject_cast<ToastHost *>(toasts);
    emit partsChanged();
}

void BrowserSignIn::setRouter(QObject *router)
{
    m_router = qobject_cast<config::Router *>(router);
    emit partsChanged();
}

QString BrowserSignIn::inAppPath(const QString &redirect)
{
    const bool path = redirect.startsWith(QLatin1Char('/')) && !redirect.startsWith(QLatin1String("//")) &&
                      !redirect.contains(QLatin1Char('\\'));
    return path ? redirect : QString();
}

void BrowserSignIn::setRedirect(const QString &redirect)
{
    const QString path = inAppPath(redirect);
    // The comparison uses the filtered path, so a rejected value arriving when no redirect is set
    // emits nothing.
    if (path == m_redirect)
        return;
    m_redirect = path;
    emit redirectChanged();
}

bool BrowserSignIn::ready() const
{
    return m_desktop && m_core && m_operations && m_toasts && m_router;
}

void BrowserSignIn::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void BrowserSignIn::signIn()
{
    if (m_busy)
        return;
    if (!ready()) {
        // Without a toast host the failure is only logged, but finished(false) is still emitted.
        reportFailure(FALLBACK_FAILURE);
        return;
    }
    setBusy(true);
    // The flow is made for the parts present now; a part replaced later takes effect next time.
    m_flow =
        std::make_unique<session::DesktopSignIn>(*m_desktop, m_core->network(), m_core->tokens(), m_core->storage());
    m_flow->setBrowserWaitMs(m_browserWaitMs);
    m_flow->start([this](const session::DesktopSignInResult &result) {
        if (!result.ok)
            return reportFailure(result.error.isEmpty() ? FALLBACK_FAILURE : result.error);
        completeSignIn();
    });
}

void BrowserSignIn::completeSignIn()
{
    if (!m_operations)
        return reportFailure(FALLBACK_FAILURE);
    // If this object is destroyed before the login completes, the callback returns without acting.
    QPointer<BrowserSignIn> self(this);
    m_operations->completeExternalLogin([self](bool fulfilled) {
        if (!self)
            return;
        if (!fulfilled) {
            // The auth store's error is shown when there is one; otherwise the fallback text is
            // used.
            QString message = self->m_core ? self->m_core->store().auth().error() : QString();
            return self->reportFailure(message.isEmpty() ? FALLBACK_FAILURE : message);
        }
        if (self->m_toasts)
            self->m_toasts->success(WELCOME);
        const QString destination = self->m_redirect.isEmpty() ? DEFAULT_DESTINATION : self->m_redirect;
        // The router is read into a local before settling, so navigation does not need to touch
        // this object afterwards.
        const QPointer<config::Router> router = self->m_router;
        // Settle first: navigating unloads the screen that owns this object.
        self->settle(true);
        if (router)
            router->push(destination);
    });
}

void BrowserSignIn::reportFailure(const QString &message)
{
    qCWarning(session::lcDesktopAuth).noquote() << "[desktop-auth] browser sign-in failed:" << message;
    if (m_toasts)
        m_toasts->error(message);
    settle(false);
}

void BrowserSignIn::settle(bool signedIn)
{
    // busy is cleared before finished is emitted, so handlers of finished already see busy as
    // false.
    setBusy(false);
    emit finished(signedIn);
}

} // namespace vantu::ui
