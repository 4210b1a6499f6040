import QtQuick
import QtQuick.Controls
import Vantu.Components

// A text button of the row's dialogs and editor: plain, or red for a destructive action, or
// filled for the main one.
AbstractButton {
    id: button
    property bool destructive: false
    property bool primary: false
    property bool small: false
    implicitWidth: implicitContentWidth + (small ? 20 : 28)
    implicitHeight: small ? 28 : 34
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: button.destructive ? (button.hovered ? Qt.darker(Style.danger, 1.1) : Style.danger)
             : button.primary ? (button.hovered ? Qt.darker(Style.accent, 1.1) : Style.accent)
             : (button.hovered ? Style.hover : "transparent")
        border.color: button.destructive || button.primary ? "transparent" : Style.border
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        color: button.destructive || button.primary ? "white" : Style.text
        font.pixelSize: button.small ? 12 : 13
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
