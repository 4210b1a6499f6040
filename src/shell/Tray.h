#pragma once

#include <QImage>
#include <QObject>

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

signals:
    void showRequested();
    void quitRequested();

private:
    void onMenuItem(const QString &id);

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon;
};

} // namespace vantu::shell
