import QtQuick
import Vantu.Auth
import Vantu.Components

// Said when nothing can be shown because the server cannot be reached.
Column {
    id: notice
    signal retry()
    spacing: 10
    width: 420

    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("You're offline")
        color: Style.text
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("Reconnect to load your workspaces — your cached chats will appear here.")
        color: Style.mutedText
        font.pixelSize: 14
    }
    AuthButton {
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "outline"
        text: qsTr("Try again")
        onClicked: notice.retry()
    }
}
