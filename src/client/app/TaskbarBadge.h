#pragma once

#include <QImage>
#include <QJsonValue>
#include <QObject>
#include <QPointer>

#include <functional>

namespace vantu::config {
class DesktopServices;
}

namespace vantu::app {

// The window's taskbar badge for the shown workspace: the count of unread messages in the channels
// that are not muted, with the overlay image drawn for it (none at zero). It is told again only
// when the count changes, and goes back to zero when the badge ends (sign-out, another user).
class TaskbarBadge : public QObject
{
    Q_OBJECT
public:
    using BadgeImage = std::function<QImage(int total)>;

    TaskbarBadge(config::DesktopServices *desktop, BadgeImage badgeImage, QObject *parent = nullptr);
    ~TaskbarBadge() override;

    void setDesktop(config::DesktopServices *desktop, BadgeImage badgeImage);
    // The channel list of the shown workspace; anything but a list (no workspace shown) counts 0.
    void showChannels(const QJsonValue &channels);

    // Unread messages over the channels that are not muted (a missing count is 0).
    static int unreadTotalOf(const QJsonValue &channels);

private:
    void show(int total);

    QPointer<config::DesktopServices> m_desktop;
    BadgeImage m_badgeImage;
    int m_shown = -1;
};

} // namespace vantu::app
