import QtQuick
import QtQuick.Controls
import Vantu.Components

// The channel header's members button: the member count, opening the channel's members.
AbstractButton {
    id: button
    property int count: 0
    hoverEnabled: true
    padding: 6
    leftPadding: 8
    rightPadding: 8
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("%1 members").arg(count)
    ToolTip.visible: hovered
    ToolTip.text: qsTr("%1 members").arg(count) // a number and our own word
    background: Rectangle {
        radius: 8
        color: button.hovered ? Style.hover : "transparent"
    }
    contentItem: Row {
        spacing: 4
        Text {
            text: "\u{1F465}\uFE0E"
            color: Style.mutedText
            font.pixelSize: 13
        }
        Text {
            textFormat: Text.PlainText
            text: button.count
            color: Style.mutedText
            font.pixelSize: 13
        }
    }
}
