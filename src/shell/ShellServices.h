#pragma once

#include "config/DesktopServices.h"
#include "session/LoopbackListener.h"

#include <QPointer>
#include <QQuickWindow>

namespace vantu::shell {

class DesktopNotifications;
class RunInBackground;

// The shell's side of DesktopServices: the main window's operations and the system handlers.
// openUrl hands only addresses the link rule allows to the system (config::isExternalAddress).
class ShellServices : public config::DesktopServices
{
    Q_OBJECT
public:
    ShellServices(RunInBackground &flag, QObject *parent = nullptr);

    void setWindow(QWindow *window);

    bool isMaximized() const override;
    void minimize() override;
    void toggleMaximize() override;
    void requestClose() override;
    void startDragging() override;
    void showMainWindow() override;
    void requestAttention() override;
    bool openUrl(const QUrl &url) override;
    void exit(int code) override;
    void restart() override;
    QString invokeSetRunInBackground(const QVariantMap &arguments) override;
    void setBadgeCount(int count) override;
    void setOverlayIcon(const QImage &image) override;
    int startLoopbackListener(QString *error) override;
    void cancelLoopbackListener(int port) override;
    bool isWindowActive() const override;
    void showNotification(const QString &title, const QString &body, const QVariantMap &extra) override;
    bool isStartAtLoginEnabled() override;
    QString setStartAtLogin(bool enabled) override;

    // Windows has no desktop notification service of the kind Linux desktops offer: there the
    // notification is the tray's message balloon.
    void setNotificationsThroughTray(bool throughTray) { m_notifyThroughTray = throughTray; }

signals:
    // The tray draws the overlay onto its icon where the desktop has no taskbar overlay.
    void overlayIconChanged(const QImage &image);
    // A notification for the tray's message balloon; its click comes back as notificationClicked.
    void trayMessageRequested(const QString &title, const QString &body, const QVariantMap &extra);

private:
    RunInBackground &m_flag;
    session::LoopbackListener *m_loopback;
    QPointer<QWindow> m_window;
    // Connected to the notification service on first use.
    DesktopNotifications *m_notifications = nullptr;
#ifdef Q_OS_WIN
    bool m_notifyThroughTray = true;
#else
    bool m_notifyThroughTray = false;
#endif
};

} // namespace vantu::shell
