import QtQuick
import QtQuick.Controls

// A small text button that reads like a link; `hint` is shown as its hover title.
AbstractButton {
    id: button
    property color colour
    property string hint
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight + 4
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: hint
    ToolTip.visible: hovered && hint !== ""
    ToolTip.delay: 350
    ToolTip.text: hint
    background: null
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        color: button.colour
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.underline: button.hovered
    }
}
