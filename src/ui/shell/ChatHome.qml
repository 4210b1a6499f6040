import QtQuick
import QtQuick.Controls
import Vantu.Components

// "/chat": while the channel list loads, a spinner; the route guard then opens the channel with
// the latest activity, and without channels this invites the user to create the first one.
Item {
    id: home
    readonly property WorkspaceRuntime runtime: App.session ? App.session.workspace : null
    readonly property bool loaded: runtime !== null && runtime.channelsLoaded
    signal createChannelRequested()

    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: !home.loaded
    }

    ChatScreenFrame {
        anchors.fill: parent
        visible: home.loaded && home.runtime.homeChannelId === ""
        Column {
            anchors.centerIn: parent
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("No channels yet")
                color: Style.text
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Create your first channel to start chatting with your team.")
                color: Style.mutedText
                font.pixelSize: 14
            }
            Button {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Create a channel")
                onClicked: home.createChannelRequested()
            }
        }
    }
}
