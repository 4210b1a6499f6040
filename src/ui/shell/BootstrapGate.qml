import QtQuick
import Vantu.Shell
import Vantu.Components

// Restores a session from the server's cookie when no token is stored, showing a spinner until
// that has settled; then the routes.
Item {
    id: gate
    default property alias content: routes.data
    readonly property bool bootstrapped: App.auth.bootstrapped

    AuthActions {
        id: actions
        operations: App.authOperations
        onReadyChanged: gate.restoreIfNeeded()
    }

    function restoreIfNeeded() {
        if (!gate.bootstrapped && actions.ready)
            actions.restoreSession();
    }

    onBootstrappedChanged: restoreIfNeeded()
    Component.onCompleted: restoreIfNeeded()

    Spinner {
        anchors.centerIn: parent
        visible: !gate.bootstrapped
        size: 32
    }
    Item {
        id: routes
        anchors.fill: parent
        visible: gate.bootstrapped
    }
}
