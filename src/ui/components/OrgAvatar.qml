import QtQuick
import Vantu.Components

// An organisation's rounded square: its image, or two letters on the name's gradient. `imageUrl`
// is the image as the server gives it (a relative path loads from the API base).
Rectangle {
    id: avatar
    property string name
    property string imageUrl
    property int size: 32
    implicitWidth: size
    implicitHeight: size
    radius: size / 4
    clip: true
    readonly property var colours: Display.gradient(name)
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: avatar.colours[0] }
        GradientStop { position: 1; color: avatar.colours[1] }
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: logo.status !== Image.Ready
        text: avatar.name.substring(0, 2).toUpperCase()
        color: "white"
        font.pixelSize: avatar.size * 0.4
        font.weight: Font.DemiBold
    }
    MediaImage {
        id: logo
        anchors.fill: parent
        path: avatar.imageUrl
    }
}
