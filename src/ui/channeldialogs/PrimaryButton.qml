import QtQuick
import QtQuick.Controls
import Vantu.Components

// A dialog's main action in the accent colour.
AbstractButton {
    id: button
    hoverEnabled: true
    padding: 8
    leftPadding: 16
    rightPadding: 16
    Accessible.role: Accessible.Button
    Accessible.name: text
    background: Rectangle {
        radius: 8
        color: Style.accent
        opacity: !button.enabled ? 0.45 : (button.hovered ? 0.9 : 1)
    }
    contentItem: Text {
        text: button.text
        color: Style.accentText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
    }
}
