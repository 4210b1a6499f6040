/*
 * Forwards each acknowledgement to the client core's outbox runner, and drops it once that runner
 * has been destroyed.
 */
#include "realtime/OutboxRunnerAcknowledger.h"

#include "data/OutboxRunner.h"

namespace vantu::realtime {

OutboxRunnerAcknowledger::OutboxRunnerAcknowledger(data::OutboxRunner &outbox)
    : m_outbox(&outbox)
{
}

void OutboxRunnerAcknowledger::acknowledgeOutboxEntry(const QString &clientMsgId)
{
    if (m_outbox)
        m_outbox->acknowledgeOutboxEntry(clientMsgId);
}

} // namespace vantu::realtime
