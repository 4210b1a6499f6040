import QtQuick
import QtQuick.Controls
import Vantu.Components

// A one-line field in the channel dialogs' colours; `invalid` marks it in the error colour.
TextField {
    id: field
    property bool invalid: false
    color: Style.text
    placeholderTextColor: Style.mutedText
    selectByMouse: true
    font.pixelSize: 13
    leftPadding: 10
    rightPadding: 10
    Accessible.name: placeholderText
    background: Rectangle {
        implicitHeight: 34
        radius: 8
        color: Style.raised
        border.color: field.invalid ? Style.danger : (field.activeFocus ? Style.accent : Style.border)
    }
}
