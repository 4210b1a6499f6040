// Turns a click on a message notification into the window coming forward and the channel opening:
// the click shows, un-minimises and raises the main window and raises gotoChannel; gotoChannel
// navigates to the channel's route. Both stay connected while the router lives.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace vantu::config {
class DesktopServices;
class Router;
} // namespace vantu::config

namespace vantu::realtime {

class AppEvents;

class NotificationClickRouter : public QObject
{
    Q_OBJECT
public:
    NotificationClickRouter(config::DesktopServices &desktop, AppEvents &events, config::Router &router,
                            QObject *parent = nullptr);

    // One click report with the extra map the notification was shown with.
    void notificationClicked(const QVariantMap &extra);

private:
    void gotoChannel(const QString &channelId);

    QPointer<config::DesktopServices> m_desktop;
    QPointer<AppEvents> m_events;
    QPointer<config::Router> m_router;
};

} // namespace vantu::realtime
