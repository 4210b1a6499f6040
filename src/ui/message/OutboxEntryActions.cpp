/*
 * Forwards a pending row's resend and discard requests, by client message id, to the session's
 * outbox; without a session, or once it is destroyed, both calls do nothing.
 */
#include "OutboxEntryActions.h"

#include "app/UserSession.h"
#include "data/OutboxRunner.h"

namespace vantu::ui {

void OutboxEntryActions::setSession(app::UserSession *session)
{
    if (session == m_session)
        return;
    m_session = session;
    emit sessionChanged();
}

void OutboxEntryActions::resend(const QString &clientMsgId)
{
    if (m_session)
        m_session->outbox().retryOutboxEntry(clientMsgId);
}

void OutboxEntryActions::discard(const QString &clientMsgId)
{
    if (m_session)
        m_session->outbox().discardOutboxEntry(clientMsgId);
}

} // namespace vantu::ui
