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

    Loader {
        id: screen
        anchors.fill: parent
        source: {
            switch (view.route) {
            case "login": return "qrc:/Vantu/Auth/SignInScreen.qml";
            case "register": return "qrc:/Vantu/Auth/RegisterScreen.qml";
            default: return "";
            }
        }
        sourceComponent: source === "" ? workspace : undefined
    }

    Component {
        id: workspace
        Placeholder {
            heading: "Vantu Chat"
            line: App.router.location
        }
    }
}
