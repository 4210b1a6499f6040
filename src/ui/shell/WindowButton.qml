import QtQuick
import Vantu.Components
import QtQuick.Controls

// One of the title bar's window buttons; `destructive` turns its hover red.
AbstractButton {
    id: button
    property string glyph
    property bool destructive: false

    implicitWidth: 46
    implicitHeight: Style.titleBarHeight
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        color: !button.hovered ? "transparent" : (button.destructive ? Style.danger : Style.hover)
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: button.glyph
        color: button.hovered && button.destructive ? "white" : Style.text
        font.pixelSize: 14
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
