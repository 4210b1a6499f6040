import QtQuick
import QtQuick.Layouts
import Vantu.Account
import Vantu.Channel
import Vantu.ChannelDialogs
import Vantu.Components
import Vantu.Message
import Vantu.Sidebar

// The frame of every chat screen: the organisation's column on the left, the routed screen on the
// right. The workspace runtime chooses the organisation and prepares the cache; this only binds.
Item {
    id: layout
    readonly property WorkspaceRuntime runtime: App.session ? App.session.workspace : null
    readonly property int state: runtime ? runtime.state : WorkspaceRuntime.Inactive
    // Held as a plain value: the tooling sees the router's map as having no members.
    readonly property var routeParams: App.router.params

    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: layout.state === WorkspaceRuntime.Loading || layout.state === WorkspaceRuntime.Inactive
    }
    DownloadNotices {}
    OfflineNotice {
        anchors.centerIn: parent
        visible: layout.state === WorkspaceRuntime.Offline
        onRetry: layout.runtime.retry()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: layout.state === WorkspaceRuntime.Ready

        Sidebar {
            Layout.preferredWidth: 16 * Style.rem
            Layout.fillHeight: true
            organization: layout.runtime ? layout.runtime.activeOrganization : ({})
            // These components, like the outlet's below, read this layout's objects. The file
            // cannot make its components bound (this Qt version's Loader refuses those), so the
            // linter's access check is off for them.
            // qmllint disable unqualified
            createChannelDialog: Component { DialogLauncher { dialog: createChannel } }
            inviteDialog: Component { DialogLauncher { dialog: invite } }
            // qmllint enable unqualified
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
            active: layout.state === WorkspaceRuntime.Ready
            // Every chat screen takes its organisation from here, never from the store.
            property string orgId: layout.runtime ? layout.runtime.orgId : ""
            sourceComponent: {
                switch (App.router.route) {
                case "chat": return home
                case "channel": return channelScreen
                default: return otherScreen
                }
            }
        }
    }

    CreateChannelDialog {
        id: createChannel
        orgId: layout.runtime ? layout.runtime.orgId : ""
    }
    InviteDialog {
        id: invite
        orgId: layout.runtime ? layout.runtime.orgId : ""
    }

    // qmllint disable unqualified
    Component {
        id: home
        ChatHome {
            onCreateChannelRequested: createChannel.open()
        }
    }
    Component {
        id: channelScreen
        ChannelScreen {
            orgId: outlet.orgId
            channelId: layout.routeParams.channelId || ""
            headerActions: Component { HeaderActions {} }
        }
    }
    // qmllint enable unqualified
    Component {
        id: otherScreen
        ChatScreenFrame {
            title: App.router.route
            Placeholder {
                anchors.fill: parent
                heading: qsTr("Conversation")
                line: App.router.location
            }
        }
    }
}
