/*
 * Sends one acceptance request for an invitation token through the query cache. It turns the
 * result into the state and error text that the QML screen reads. On success it switches the
 * workspace to the joined organisation.
 */
#include "InvitationAcceptance.h"

#include "AccountRules.h"
#include "AppContext.h"

namespace vantu::ui {

void InvitationAcceptance::componentComplete()
{
    // Runs once QML has set every property, so the cache choice starts following the context's
    // source only at that point.
    m_cacheChoice.follow(AppContext::cacheSourceOf(this));
}

void InvitationAcceptance::accept(const QString &token)
{
    // Only Idle proceeds, so a failed attempt is not retried by the same object. Without a cache
    // nothing is sent and the state stays Idle.
    if (m_state != State::Idle || !m_cache)
        return;
    m_state = State::Working;
    emit stateChanged();
    m_cache->startEndpoint(QStringLiteral("acceptInvitation"), {{QStringLiteral("token"), token}}, true, this,
                           [this](const api::ApiResult &result) {
                               if (!result.ok()) {
                                   const QVariantMap error = result.error->toJson().toVariantMap();
                                   m_errorText = AccountRules().acceptFailureText(error);
                                   m_state = State::Failed;
                                   emit stateChanged();
                                   return;
                               }
                               const QString orgId = result.data[QLatin1String("organization_id")].toString();
                               // If the organisation id is empty or there is no workspace, the
                               // state still becomes Joined, but the active organisation is left
                               // as it was.
                               if (!orgId.isEmpty() && m_workspace)
                                   m_workspace->setActiveOrg(orgId);
                               m_state = State::Joined;
                               emit stateChanged();
                               emit joined();
                           });
}

} // namespace vantu::ui
