#pragma once

#include <QJsonObject>

namespace vantu::realtime {

// The new-message notification decision, asked once for every "message.created" record; it returns
// at once for the signed-in user's own messages and decides everything else itself.
class MessageNotifier
{
public:
    virtual ~MessageNotifier() = default;
    virtual void notifyNewMessage(const QJsonObject &message) = 0;
};

} // namespace vantu::realtime
