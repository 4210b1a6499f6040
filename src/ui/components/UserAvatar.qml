import QtQuick
import Vantu.Components

// A user's round avatar: the image when there is one, else initials on the name's gradient, with
// an optional presence dot. `imageUrl` is the image as the server gives it (a relative path loads
// from the API base).
Item {
    id: avatar
    property string name
    property string imageUrl
    property string userId
    property string size: "md"
    property bool showPresence: false
    property var onlineUserIds: []

    readonly property int pixels: ({ xs: 20, sm: 28, md: 36, lg: 64 })[size] || 36
    readonly property bool online: userId !== "" && onlineUserIds.indexOf(userId) >= 0
    implicitWidth: pixels
    implicitHeight: pixels

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        clip: true
        readonly property var colours: Display.gradient(avatar.name)
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: disc.colours[0] }
            GradientStop { position: 1; color: disc.colours[1] }
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: photo.status !== Image.Ready
            text: Display.initials(avatar.name)
            color: "white"
            font.pixelSize: avatar.pixels * 0.4
            font.weight: Font.DemiBold
        }
        MediaImage {
            id: photo
            objectName: "avatarImage"
            anchors.fill: parent
            path: avatar.imageUrl
        }
    }

    Rectangle {
        visible: avatar.showPresence && avatar.userId !== ""
        width: Math.max(8, avatar.pixels / 4)
        height: width
        radius: width / 2
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: avatar.online ? Style.success : Style.mutedText
        border.color: Style.panel
        border.width: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: avatar.online ? qsTr("Online") : qsTr("Offline")
    }
}
