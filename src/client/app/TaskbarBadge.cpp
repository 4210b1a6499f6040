#include "app/TaskbarBadge.h"

#include "config/DesktopServices.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantu::app {

TaskbarBadge::TaskbarBadge(config::DesktopServices *desktop, BadgeImage badgeImage, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
    , m_badgeImage(std::move(badgeImage))
{
}

TaskbarBadge::~TaskbarBadge()
{
    show(0);
}

void TaskbarBadge::setDesktop(config::DesktopServices *desktop, BadgeImage badgeImage)
{
    m_desktop = desktop;
    m_badgeImage = std::move(badgeImage);
}

void TaskbarBadge::showChannels(const QJsonValue &channels)
{
    show(unreadTotalOf(channels));
}

int TaskbarBadge::unreadTotalOf(const QJsonValue &channels)
{
    int total = 0;
    for (const QJsonValue &value : channels.toArray()) {
        const QJsonObject channel = value.toObject();
        if (channel.value(QLatin1String("is_muted")).toBool(false))
            continue;
        total += channel.value(QLatin1String("unread_count")).toInt(0);
    }
    return total;
}

void TaskbarBadge::show(int total)
{
    if (total == m_shown)
        return;
    m_shown = total;
    if (!m_desktop)
        return;
    m_desktop->setBadgeCount(qMax(0, total));
    m_desktop->setOverlayIcon(total > 0 && m_badgeImage ? m_badgeImage(total) : QImage());
}

} // namespace vantu::app
