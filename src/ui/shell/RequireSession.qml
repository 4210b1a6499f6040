import QtQuick
import Vantu.Shell
import Vantu.Components

// Shows its content only with a signed-in user; fetches the user record when it is missing.
Item {
    id: guard
    default property alias content: holder.data

    SessionGuard {
        id: session
        core: App.core
        onStateChanged: Qt.callLater(guard.follow)
    }

    function follow() {
        if (session.state === "signedOut" || session.state === "failed")
            App.router.replace("/login");
    }
    Component.onCompleted: Qt.callLater(follow)

    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: session.state === "loading"
    }
    OfflineNotice {
        anchors.centerIn: parent
        visible: session.state === "offline"
        onRetry: session.retry()
    }
    Item {
        id: holder
        anchors.fill: parent
        visible: session.state === "ready"
    }
}
