#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vantu::shell {

class Tray;

// Keeps the notification-area icon for the whole run. Where the desktop has no tray at start
// (a panel that starts after the program), it asks again every few seconds and builds the icon
// as soon as one is there.
class TrayHost : public QObject
{
    Q_OBJECT
public:
    static constexpr int TRAY_POLL_MS = 3000;
    using Probe = std::function<bool()>;

    explicit TrayHost(QObject *parent = nullptr);
    TrayHost(Probe probe, int pollMs, QObject *parent = nullptr);
    ~TrayHost() override;

    bool hasTray() const { return m_tray != nullptr; }
    Tray *tray() const { return m_tray.get(); }
    // The unread overlay for the icon; kept, so an icon built later starts with it.
    void setOverlay(const QImage &overlay);
    // The tray's message balloon; nothing while there is no tray.
    void showMessage(const QString &title, const QString &body, const QVariantMap &extra);

signals:
    // The icon was built after start.
    void trayAppeared();
    void showRequested();
    void quitRequested();
    void messageClicked(const QVariantMap &extra);

private:
    bool tryCreate();

    Probe m_probe;
    QTimer m_poll;
    QImage m_overlay;
    std::unique_ptr<Tray> m_tray;
};

} // namespace vantu::shell
