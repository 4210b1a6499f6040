import QtQuick
import QtQuick.Controls
import Vantu.Components

// A full-width clickable row of a dialog's list, highlighted on hover and when `selected`.
AbstractButton {
    id: button
    property bool selected: false
    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 8
    hoverEnabled: true
    Accessible.role: Accessible.Button
    background: Rectangle {
        radius: 6
        color: button.selected ? Qt.alpha(Style.accent, 0.18) : button.hovered || button.visualFocus ? Style.hover : "transparent"
    }
}
