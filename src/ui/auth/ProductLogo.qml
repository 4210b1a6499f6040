import QtQuick
import Vantu.Components

// The product mark with its name; the name follows the theme.
Row {
    spacing: Style.rem * 0.6
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Vantu Chat")
    Image {
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/icons/vantu-chat-64.png"
        sourceSize.width: 64
        sourceSize.height: 64
        width: Style.rem * 2
        height: width
        Accessible.ignored: true
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Vantu Chat")
        color: Style.dark ? "#ffffff" : "#11131a"
        font.pixelSize: Style.rem * 1.25
        font.weight: Font.Bold
        Accessible.ignored: true
    }
}
