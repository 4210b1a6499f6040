/*
 * Brings the main window forward when a message notification is clicked. If the click carries a
 * channel id, it raises the shared gotoChannel event, and this router answers that event by
 * opening the channel's route. The constructor wires both connections, and each dependency is held
 * through a QPointer, so one that has been destroyed is skipped.
 */
#include "realtime/NotificationClickRouter.h"

#include "config/DesktopServices.h"
#include "config/Router.h"
#include "realtime/AppEvents.h"

#include <QRegularExpression>

namespace vantu::realtime {

NotificationClickRouter::NotificationClickRouter(config::DesktopServices &desktop, AppEvents &events,
                                                 config::Router &router, QObject *parent)
    : QObject(parent)
    , m_desktop(&desktop)
    , m_events(&events)
    , m_router(&router)
{
    connect(&desktop, &config::DesktopServices::notificationClicked, this,
            &NotificationClickRouter::notificationClicked);
    connect(&events, &AppEvents::gotoChannel, this, &NotificationClickRouter::gotoChannel);
}

void NotificationClickRouter::notificationClicked(const QVariantMap &extra)
{
    if (m_desktop)
        m_desktop->showMainWindow();
    const QString channelId = extra.value(QStringLiteral("channelId")).toString();
    // A click without a channel id, or one after AppEvents is gone, only shows the window.
    if (!channelId.isEmpty() && m_events)
        emit m_events->gotoChannel(channelId);
}

void NotificationClickRouter::gotoChannel(const QString &channelId)
{
    // An id is one path segment; anything that would leave the channel route is not one.
    static const QRegularExpression segment(QStringLiteral("^[^/?#\\s]+$"));
    // The pattern rejects empty ids and any id containing '/', '?', '#' or whitespace. For
    // example, "c42" pushes "/chat/c42", while "c42/x" or "c 42" navigates nowhere.
    if (m_router && segment.match(channelId).hasMatch())
        m_router->push(QStringLiteral("/chat/") + channelId);
}

} // namespace vantu::realtime
