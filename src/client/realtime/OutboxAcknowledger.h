#pragma once

#include <QString>

namespace vantu::realtime {

// The outbox as the realtime handler sees it: the server announced a message of the signed-in user
// carrying this client message id, so a queued or failed entry for it is retired; an entry being
// sent is left to its sender. Not awaited; failures stay inside the outbox.
class OutboxAcknowledger
{
public:
    virtual ~OutboxAcknowledger() = default;
    virtual void acknowledgeOutboxEntry(const QString &clientMsgId) = 0;
};

} // namespace vantu::realtime
