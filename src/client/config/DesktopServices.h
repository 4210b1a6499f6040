#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace vantu::config {

// The one door from the client to the native shell: window operations, the system URL handler,
// process exit and restart, and the run-in-background command. The shell implements it; tests
// and headless tools may provide their own.
class DesktopServices : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool maximized READ isMaximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
public:
    using QObject::QObject;

    virtual bool isMaximized() const = 0;
    Q_INVOKABLE virtual void minimize() = 0;
    Q_INVOKABLE virtual void toggleMaximize() = 0;
    // A close request, handled by the run-in-background rule.
    Q_INVOKABLE virtual void requestClose() = 0;
    Q_INVOKABLE virtual void startDragging() = 0;
    Q_INVOKABLE virtual void showMainWindow() = 0;
    Q_INVOKABLE virtual void requestAttention() = 0;
    Q_INVOKABLE virtual bool openUrl(const QUrl &url) = 0;
    Q_INVOKABLE virtual void exit(int code) = 0;
    Q_INVOKABLE virtual void restart() = 0;
    // The shell command set_run_in_background: `arguments` must hold a boolean "value"; anything
    // else is rejected with an error text and the flag keeps its value. Returns the error, or empty.
    Q_INVOKABLE virtual QString invokeSetRunInBackground(const QVariantMap &arguments) = 0;

    // The taskbar unread count (0 clears it) and its 32 × 32 overlay image (null removes it).
    virtual void setBadgeCount(int count) = 0;
    virtual void setOverlayIcon(const QImage &image) = 0;

    // The loopback listener of the browser sign-in: the port, or 0 with `error` set.
    virtual int startLoopbackListener(QString *error) = 0;
    virtual void cancelLoopbackListener(int port) = 0;

    // Whether the main window has the focus and is on screen; without a window it never is.
    virtual bool isWindowActive() const { return false; }
    // A desktop notification; a click on it comes back as notificationClicked with `extra`.
    // Without a notification service nothing is shown.
    virtual void showNotification(const QString & /*title*/, const QString & /*body*/, const QVariantMap & /*extra*/) {}

    // Start at login: the read counts a failure as off; a change returns its error text, or empty.
    Q_INVOKABLE virtual bool isStartAtLoginEnabled() { return false; }
    Q_INVOKABLE virtual QString setStartAtLogin(bool /*enabled*/)
    {
        return QStringLiteral("Start at login is not available here.");
    }

    // Whether the tray icon is there; without it the interface itself offers quitting.
    bool trayAvailable() const { return m_trayAvailable; }
    void setTrayAvailable(bool available)
    {
        if (available == m_trayAvailable)
            return;
        m_trayAvailable = available;
        emit trayAvailableChanged();
    }

signals:
    void maximizedChanged();
    void resized();
    // The full address of the first request a loopback listener received.
    void loopbackUrlReceived(int port, const QString &url);
    void trayAvailableChanged();
    // A click on a shown notification, with the extra map it was shown with.
    void notificationClicked(const QVariantMap &extra);

private:
    bool m_trayAvailable = false;
};

} // namespace vantu::config
