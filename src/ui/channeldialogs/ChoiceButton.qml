import QtQuick
import QtQuick.Controls
import Vantu.Components

// A small bordered button that is highlighted while its choice is the current one.
AbstractButton {
    id: button
    property bool chosen: false
    hoverEnabled: true
    padding: 6
    leftPadding: 12
    rightPadding: 12
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checked: chosen
    background: Rectangle {
        radius: 8
        color: button.chosen ? Qt.rgba(Style.accent.r, Style.accent.g, Style.accent.b, 0.18) : (button.hovered ? Style.hover : "transparent")
        border.color: button.chosen ? Style.accent : Style.border
        opacity: button.enabled ? 1 : 0.5
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        color: Style.text
        font.pixelSize: 13
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
