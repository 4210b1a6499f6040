import QtQuick
import QtQuick.Controls
import Vantu.Components

// A dialog's main action in the accent colour, or the danger colour for a destructive one.
AbstractButton {
    id: button
    property bool destructive: false
    hoverEnabled: true
    padding: 8
    leftPadding: 16
    rightPadding: 16
    Accessible.role: Accessible.Button
    Accessible.name: text
    background: Rectangle {
        radius: 8
        color: button.destructive ? Style.danger : Style.accent
        opacity: !button.enabled ? 0.45 : (button.hovered ? 0.9 : 1)
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        color: Style.accentText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
    }
}
