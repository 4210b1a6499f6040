import QtQuick
import QtQuick.Controls
import Vantu.Components

// A borderless button showing one glyph; its label is its accessible name and tooltip.
AbstractButton {
    id: button
    property string glyph
    property string label
    implicitWidth: 34
    implicitHeight: 34
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label

    background: Rectangle {
        radius: 8
        color: button.hovered ? Style.hover : "transparent"
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.glyph
        color: Style.text
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    ToolTip.visible: hovered && label !== ""
    ToolTip.delay: 350
    ToolTip.text: label // the interface's own label, never data
}
