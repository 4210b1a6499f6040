import QtQuick
import Vantu.Components

// A screen that a later part of the program fills; says plainly what it is.
Item {
    id: placeholder
    property string heading
    property string line
    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.heading
            color: Style.text
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.line
            color: Style.mutedText
            font.pixelSize: 14
        }
    }
}
