import QtQuick
import QtQuick.Controls
import Vantu.Components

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
    // The hint can be the server's error text.
    PlainToolTip {
        visible: button.hovered && button.hint !== ""
        delay: 350
        text: button.hint
    }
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
