import QtQuick
import Vantu.Components

// A file that is not shown as a picture: its type's icon and its name.
Rectangle {
    id: chip
    property string fileName
    property string mimeType
    signal activated()

    implicitWidth: Math.min(280, row.implicitWidth + 16)
    implicitHeight: 40
    radius: 8
    color: area.containsMouse ? Style.hover : Style.raised
    border.color: Style.border
    Accessible.role: Accessible.Button
    Accessible.name: fileName

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        spacing: 8
        FileTypeBadge {
            anchors.verticalCenter: parent.verticalCenter
            mimeType: chip.mimeType
            fileName: chip.fileName
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 280 - 16 - 36)
            text: chip.fileName
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: Style.text
            font.pixelSize: 13
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.activated()
    }
}
