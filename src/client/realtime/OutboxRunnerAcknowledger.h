#pragma once

#include "realtime/OutboxAcknowledger.h"

#include <QPointer>

namespace vantu::data {
class OutboxRunner;
}

namespace vantu::realtime {

// The client core's outbox as the realtime handler's acknowledger; does nothing once the outbox
// is gone.
class OutboxRunnerAcknowledger final : public OutboxAcknowledger
{
public:
    explicit OutboxRunnerAcknowledger(data::OutboxRunner &outbox);
    void acknowledgeOutboxEntry(const QString &clientMsgId) override;

private:
    QPointer<data::OutboxRunner> m_outbox;
};

} // namespace vantu::realtime
