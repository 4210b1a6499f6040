// The program's event hub: events any part may raise and any part may follow, with no owner
// between them.
#pragma once

#include <QObject>
#include <QString>

namespace vantu::realtime {

class AppEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Open this channel: raised by a click on a message notification.
    void gotoChannel(const QString &channelId);
};

} // namespace vantu::realtime
