import QtQuick
import Vantu.Shell
import Vantu.Components

// The route table with its guards: guests only on the sign-in screens, a session everywhere else.
Item {
    id: view
    readonly property string route: App.router.route
    readonly property bool signedIn: App.auth.isAuthenticated
    readonly property bool guestRoute: route === "login" || route === "register"
    readonly property bool openRoute: route === "invite"

    // Guards redirect by replacing the history entry.
    function guard() {
        if (guestRoute && signedIn)
            App.router.replace("/chat");
        else if (!guestRoute && !openRoute && !signedIn)
            App.router.replace("/login");
    }
    // Deferred: a redirect must not change the route while a binding on it is being evaluated.
    onRouteChanged: Qt.callLater(guard)
    onSignedInChanged: Qt.callLater(guard)
    Component.onCompleted: Qt.callLater(guard)

    // The sign-in screens come from their own module, loaded by address.
    Loader {
        id: guestScreen
        anchors.fill: parent
        active: view.guestRoute
        source: view.route === "register" ? "qrc:/Vantu/Auth/RegisterScreen.qml" : "qrc:/Vantu/Auth/SignInScreen.qml"
    }
    Loader {
        anchors.fill: parent
        active: !view.guestRoute && !view.openRoute
        sourceComponent: workspace
    }

    Component {
        id: workspace
        RequireSession {
            anchors.fill: parent
            Loader {
                anchors.fill: parent
                sourceComponent: view.route === "onboarding" ? onboarding : layout
            }
        }
    }
    Component {
        id: layout
        WorkspaceLayout {}
    }
    Component {
        id: onboarding
        Placeholder {
            heading: "Welcome to Vantu Chat"
            line: "Create or join a workspace to get started."
        }
    }
}
