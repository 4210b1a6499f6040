import QtQuick
import Vantu.Components

// A thin rule on both sides of a short text.
Item {
    property alias text: label.text
    implicitHeight: label.implicitHeight

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: label.left
        anchors.rightMargin: Style.rem * 0.75
        height: 1
        color: Style.border
    }
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        color: Style.mutedText
        font.pixelSize: Style.rem * 0.8
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: label.right
        anchors.right: parent.right
        anchors.leftMargin: Style.rem * 0.75
        height: 1
        color: Style.border
    }
}
