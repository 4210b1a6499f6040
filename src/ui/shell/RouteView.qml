import QtQuick
import Vantu.Account
import Vantu.Auth
import Vantu.Components

// The routed area: shows what the route guard decided (the guards and redirects are its job).
Item {
    id: view
    readonly property int outlet: App.routes.outlet

    Loader {
        anchors.fill: parent
        active: view.outlet === RouteGuard.SignIn
        sourceComponent: SignInScreen {}
    }
    Loader {
        anchors.fill: parent
        active: view.outlet === RouteGuard.Register
        sourceComponent: RegisterScreen {}
    }
    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: view.outlet === RouteGuard.LoadingUser
    }
    OfflineNotice {
        anchors.centerIn: parent
        visible: view.outlet === RouteGuard.Offline
        onRetry: App.sessionGate.retry()
    }
    Loader {
        anchors.fill: parent
        active: view.outlet === RouteGuard.Onboarding
        sourceComponent: OnboardingScreen {}
    }
    Loader {
        anchors.fill: parent
        active: view.outlet === RouteGuard.Invite
        sourceComponent: InviteScreen {}
    }
    Loader {
        anchors.fill: parent
        active: view.outlet === RouteGuard.Workspace
        sourceComponent: WorkspaceLayout {}
    }
}
