#pragma once

#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vantu::shell {

// The notification-area icon "main-tray" with its two-item menu ("show", "quit"). A left click
// shows the window; the right button opens the menu.
class Tray : public QObject
{
    Q_OBJECT
public:
    explicit Tray(QObject *parent = nullptr);
    ~Tray() override;

    static bool available();
    // Draws the unread overlay onto the tray icon; a null image restores the plain icon.
    void setOverlay(const QImage &overlay);
    QMenu *menu() const { return m_menu.get(); }
    // The icon's message balloon; a click on it comes back as messageClicked with `extra`.
    void showMessage(const QString &title, const QString &body, const QVariantMap &extra);

signals:
    void showRequested();
    void quitRequested();
    void messageClicked(const QVariantMap &extra);

private:
    void onMenuItem(const QString &id);

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon;
    // A balloon replaces the one before it, so only the last one can be clicked.
    QVariantMap m_messageExtra;
};

} // namespace vantu::shell
