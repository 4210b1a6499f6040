// Server-delivered push notifications for the account menu. A native program has no service
// worker to receive them, so the control reports "unsupported" and its operations do nothing;
// the program resident in the tray keeps its chat socket and notifies from there instead.
#pragma once

#include <QObject>
#include <QString>

namespace vantu::realtime {

class PushSubscriptionControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString permission READ permission CONSTANT)
    Q_PROPERTY(bool isSubscribed READ isSubscribed CONSTANT)
    Q_PROPERTY(bool isBusy READ isBusy CONSTANT)
public:
    using QObject::QObject;

    QString permission() const { return QStringLiteral("unsupported"); }
    bool isSubscribed() const { return false; }
    bool isBusy() const { return false; }

    Q_INVOKABLE void enable() {}
    Q_INVOKABLE void disable() {}
};

} // namespace vantu::realtime
