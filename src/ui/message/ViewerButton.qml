import QtQuick
import QtQuick.Controls

// A light-on-dark button of the attachment viewer; its label is its accessible name and tooltip.
AbstractButton {
    id: button
    property string glyph
    property string label
    property bool round: false
    implicitWidth: round ? 44 : Math.max(34, implicitContentWidth + 16)
    implicitHeight: round ? 44 : 34
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: hovered && label !== ""
    ToolTip.delay: 350
    ToolTip.text: label // the interface's own label, never data

    background: Rectangle {
        radius: button.round ? width / 2 : 8
        color: button.hovered ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(1, 1, 1, button.round ? 0.1 : 0)
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.glyph
        color: "white"
        font.pixelSize: button.round ? 20 : 15
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
