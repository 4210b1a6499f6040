import QtQuick
import QtQuick.Layouts
import Vantu.Shell
import Vantu.Components

// The frame of every chat screen: the organisation's column on the left, the routed screen on the
// right. Chooses the organisation and prepares the cache first.
Item {
    id: layout

    WorkspaceController {
        id: workspace
        core: App.core
        desktop: App.desktop
        router: App.router
        onStateChanged: Qt.callLater(layout.follow)
    }

    function follow() {
        if (workspace.state === "onboarding")
            App.router.replace("/onboarding");
    }

    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: workspace.state === "loading"
    }
    OfflineNotice {
        anchors.centerIn: parent
        visible: workspace.state === "offline"
        onRetry: App.router.replace(App.router.location)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: workspace.state === "ready"

        WorkspaceColumn {
            Layout.preferredWidth: 15 * Style.rem
            Layout.fillHeight: true
            organization: workspace.activeOrganization
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Style.border
        }
        Loader {
            id: outlet
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: workspace.state === "ready"
            // Every chat screen takes its organisation from here, never from the store.
            property string orgId: workspace.orgId
            sourceComponent: App.router.route === "chat" ? home : channelScreen
        }
    }

    Component {
        id: home
        ChatHome { orgId: outlet.orgId }
    }
    Component {
        id: channelScreen
        ChatScreenFrame {
            title: App.router.route === "channel" ? "" : App.router.route
            Placeholder {
                anchors.fill: parent
                heading: "Conversation"
                line: App.router.location
            }
        }
    }
}
