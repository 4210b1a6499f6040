#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace vantu::config {
class Router;
}

namespace vantu::app {

class ClientCore;
class WorkspaceRuntime;

// The route table's guards and redirects, and what the routed area shows. Sign-in screens are
// for guests only (a signed-in user goes to "/chat"); every other route but an invitation needs a
// session (a guest goes to "/login"); a workspace without organisations goes to onboarding, and a
// plain "/chat" opens the channel with the latest activity. While the workspace outlet is shown the
// session's workspace runtime is active.
class RouteGuard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Outlet outlet READ outlet NOTIFY outletChanged)
public:
    enum class Outlet {
        Restoring,   // start-up restoration: a spinner
        SignIn,      // "/login"
        Register,    // "/register"
        Invite,      // "/invite/:token"
        LoadingUser, // signed in, the user record is on its way: a spinner
        Offline,     // signed in, the user record could not be fetched: the offline notice
        Onboarding,  // "/onboarding"
        Workspace,   // the workspace layout and its chat routes
    };
    Q_ENUM(Outlet)

    RouteGuard(ClientCore &core, config::Router &router, QObject *parent = nullptr);

    Outlet outlet() const { return m_outlet; }

signals:
    void outletChanged();

private:
    void followSession();
    void evaluate();
    Outlet decide();

    ClientCore &m_core;
    config::Router &m_router;
    QPointer<WorkspaceRuntime> m_runtime;
    QMetaObject::Connection m_runtimeState;
    QMetaObject::Connection m_runtimeHome;
    Outlet m_outlet = Outlet::Restoring;
    bool m_evaluating = false;
    bool m_again = false;
};

} // namespace vantu::app
