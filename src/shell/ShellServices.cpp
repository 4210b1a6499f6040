/*
 * Provides the desktop services the interface calls: window control on the window set by
 * setWindow(), URL opening behind the external-address rule, badge and overlay updates, loopback
 * listening, notifications and start at login. Each window method does nothing, or returns false,
 * until setWindow() has supplied a window. Notifications go through the tray when
 * m_notifyThroughTray is set, and otherwise through a DesktopNotifications object created on first
 * use. invokeSetRunInBackground checks its argument map and writes the shared flag that the close
 * rule reads.
 */
#include "ShellServices.h"

#include "DesktopNotifications.h"
#include "RunInBackground.h"

#include "config/ExternalLinks.h"
#include "session/StartAtLogin.h"
#include "session/StartupRegistry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcShellServices, "vantu.shell.services")

namespace vantu::shell {

ShellServices::ShellServices(RunInBackground &flag, QObject *parent)
    : config::DesktopServices(parent)
    , m_flag(flag)
    , m_loopback(new session::LoopbackListener(this))
{
    // Forwarded so that listeners connect to the services object rather than to the listener.
    connect(m_loopback, &session::LoopbackListener::urlReceived, this, &ShellServices::loopbackUrlReceived);
}

void ShellServices::setWindow(QWindow *window)
{
    m_window = window;
    if (!window)
        return;
    // Every window state change is re-emitted as maximizedChanged, whether or not maximisation
    // itself changed.
    connect(window, &QWindow::windowStateChanged, this, &ShellServices::maximizedChanged);
    connect(window, &QWindow::widthChanged, this, &ShellServices::resized);
    connect(window, &QWindow::heightChanged, this, &ShellServices::resized);
}

bool ShellServices::isMaximized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMaximized);
}

void ShellServices::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void ShellServices::toggleMaximize()
{
    if (!m_window)
        return;
    if (isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void ShellServices::requestClose()
{
    if (m_window)
        m_window->close();
}

void ShellServices::startDragging()
{
    if (m_window)
        m_window->startSystemMove();
}

void ShellServices::showMainWindow()
{
    if (!m_window)
        return;
    m_window->show();
    // Only the minimised flag is cleared, so a window that was maximised before comes back
    // maximised.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->requestActivate();
}

void ShellServices::requestAttention()
{
    // A duration of 0 keeps the alert until the window is activated.
    if (m_window)
        m_window->alert(0);
}

bool ShellServices::openUrl(const QUrl &url)
{
    // The one door to the system's handlers: whoever asks, only the link rule's addresses pass.
    if (!config::isExternalAddress(url)) {
        qCWarning(lcShellServices) << "refused to open an address with the scheme" << url.scheme();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void ShellServices::exit(int code)
{
    QCoreApplication::exit(code);
}

void ShellServices::restart()
{
    // The new process gets the same arguments without the program name, and then this one exits.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::exit(0);
}

QString ShellServices::invokeSetRunInBackground(const QVariantMap &arguments)
{
    const auto it = arguments.constFind(QStringLiteral("value"));
    if (it == arguments.constEnd())
        return QStringLiteral("invalid args `value` for command `set_run_in_background`: command "
                              "set_run_in_background missing required key value");
    // Only a real boolean passes: a string "true" or a number is refused, and the flag keeps its
    // value.
    if (it->typeId() != QMetaType::Bool)
        return QStringLiteral("invalid args `value` for command `set_run_in_background`: expected a boolean");
    m_flag.set(it->toBool());
    // An empty string means success; any other text is the error.
    return {};
}

} // namespace vantu::shell

namespace vantu::shell {

void ShellServices::setBadgeCount(int count)
{
    // The launcher-entry signal is how Linux docks and panels learn an application's count.
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/com/vantu/chat"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << QStringLiteral("application://vantu-chat.desktop")
           << QVariantMap{{QStringLiteral("count"), qint64(qMax(0, count))},
                          {QStringLiteral("count-visible"), count > 0}};
    QDBusConnection::sessionBus().send(signal);
}

void ShellServices::setOverlayIcon(const QImage &image)
{
    emit overlayIconChanged(image);
}

int ShellServices::startLoopbackListener(QString *error)
{
    return m_loopback->start(error);
}

void ShellServices::cancelLoopbackListener(int port)
{
    m_loopback->cancel(port);
}

} // namespace vantu::shell

namespace vantu::shell {

bool ShellServices::isWindowActive() const
{
    // A window that is active but hidden or minimised still counts as inactive.
    if (!m_window || !m_window->isActive())
        return false;
    const QWindow::Visibility visibility = m_window->visibility();
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

void ShellServices::showNotification(const QString &title, const QString &body, const QVariantMap &extra)
{
    if (m_notifyThroughTray) {
        emit trayMessageRequested(title, body, extra);
        return;
    }
    if (!m_notifications) {
        // Created lazily, so nothing is set up on the bus until the first desktop notification.
        m_notifications = new DesktopNotifications(QDBusConnection::sessionBus(), this);
        connect(m_notifications, &DesktopNotifications::clicked, this, &ShellServices::notificationClicked);
    }
    // One notification per channel: a newer message replaces the one still shown.
    m_notifications->show(title, body, extra, extra.value(QStringLiteral("channelId")).toString());
}

namespace {
session::StartAtLogin startAtLogin()
{
    // Built on each call from the default config home and this executable's current path.
    return session::StartAtLogin(session::StartAtLogin::defaultConfigHome(), QCoreApplication::applicationFilePath());
}
} // namespace

#ifdef Q_OS_WIN
bool ShellServices::isStartAtLoginEnabled()
{
    return session::StartupRegistry(session::StartupRegistry::userRegistry(), QCoreApplication::applicationFilePath())
        .isEnabled();
}

QString ShellServices::setStartAtLogin(bool enabled)
{
    QString error;
    session::StartupRegistry registry(session::StartupRegistry::userRegistry(),
                                      QCoreApplication::applicationFilePath());
    // The error text is returned empty on success; a failure is also logged.
    if (!(enabled ? registry.enable(&error) : registry.disable(&error)))
        qCWarning(lcShellServices) << error;
    return error;
}
#else
bool ShellServices::isStartAtLoginEnabled()
{
    QString error;
    const std::optional<bool> enabled = startAtLogin().isEnabled(&error);
    // A state that cannot be read is logged and reported as disabled.
    if (!enabled)
        qCWarning(lcShellServices) << error;
    return enabled.value_or(false);
}

QString ShellServices::setStartAtLogin(bool enabled)
{
    QString error;
    const session::StartAtLogin entry = startAtLogin();
    if (!(enabled ? entry.enable(&error) : entry.disable(&error)))
        qCWarning(lcShellServices) << error;
    return error;
}
#endif

} // namespace vantu::shell
