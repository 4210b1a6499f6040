#include "app/RouteGuard.h"

#include "app/ClientCore.h"
#include "app/Store.h"
#include "app/WorkspaceRuntime.h"
#include "config/Router.h"
#include "config/Routes.h"
#include "session/SessionGate.h"

namespace vantu::app {

RouteGuard::RouteGuard(ClientCore &core, config::Router &router, QObject *parent)
    : QObject(parent)
    , m_core(core)
    , m_router(router)
{
    connect(&m_router, &config::Router::changed, this, &RouteGuard::evaluate);
    connect(&m_core, &ClientCore::sessionChanged, this, &RouteGuard::followSession);
    connect(&m_core, &ClientCore::authOperationsChanged, this, [this] {
        connect(&m_core.sessionGate(), &session::SessionGate::stateChanged, this, &RouteGuard::evaluate);
        evaluate();
    });
    connect(&m_core.sessionGate(), &session::SessionGate::stateChanged, this, &RouteGuard::evaluate);
    followSession();
}

void RouteGuard::followSession()
{
    disconnect(m_runtimeState);
    disconnect(m_runtimeHome);
    m_runtime = m_core.session() ? &m_core.session()->workspace() : nullptr;
    if (m_runtime) {
        m_runtimeState = connect(m_runtime, &WorkspaceRuntime::stateChanged, this, &RouteGuard::evaluate);
        m_runtimeHome = connect(m_runtime, &WorkspaceRuntime::homeChannelIdChanged, this, &RouteGuard::evaluate);
    }
    evaluate();
}

RouteGuard::Outlet RouteGuard::decide()
{
    using State = session::SessionGate::State;
    const State session = m_core.sessionGate().state();
    const QString route = m_router.route();
    if (session == State::Restoring)
        return Outlet::Restoring;
    const bool signedIn = session != State::SignedOut;
    if (route == QLatin1String("login") || route == QLatin1String("register")) {
        if (signedIn) {
            m_router.replace(QString::fromLatin1(config::routes::CHAT));
            return m_outlet;
        }
        return route == QLatin1String("login") ? Outlet::SignIn : Outlet::Register;
    }
    if (route == QLatin1String("invite"))
        return Outlet::Invite;
    if (!signedIn) {
        m_router.replace(QString::fromLatin1(config::routes::LOGIN));
        return m_outlet;
    }
    if (session == State::LoadingUser)
        return Outlet::LoadingUser;
    if (session == State::Unavailable)
        return Outlet::Offline;
    if (route == QLatin1String("onboarding"))
        return Outlet::Onboarding;
    if (m_runtime && m_runtime->state() == WorkspaceRuntime::State::NoOrganizations) {
        m_router.replace(QString::fromLatin1(config::routes::ONBOARDING));
        return m_outlet;
    }
    if (route == QLatin1String("chat") && m_runtime && !m_runtime->homeChannelId().isEmpty()) {
        m_router.replace(QString::fromLatin1(config::routes::CHAT) + QLatin1Char('/') + m_runtime->homeChannelId());
        return m_outlet;
    }
    return Outlet::Workspace;
}

void RouteGuard::evaluate()
{
    // A redirect changes the route, which asks again; the outcome settles once nothing redirects.
    if (m_evaluating) {
        m_again = true;
        return;
    }
    m_evaluating = true;
    Outlet outlet = m_outlet;
    do {
        m_again = false;
        outlet = decide();
    } while (m_again);
    m_evaluating = false;
    if (m_runtime)
        m_runtime->setActive(outlet == Outlet::Workspace);
    if (outlet != m_outlet) {
        m_outlet = outlet;
        emit outletChanged();
    }
}

} // namespace vantu::app
