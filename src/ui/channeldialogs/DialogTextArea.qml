import QtQuick
import QtQuick.Controls
import Vantu.Components

// A text area of a given number of lines in the channel dialogs' colours.
TextArea {
    id: area
    property int lines: 2
    color: Style.text
    placeholderTextColor: Style.mutedText
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.pixelSize: 13
    leftPadding: 10
    rightPadding: 10
    Accessible.name: placeholderText
    background: Rectangle {
        implicitHeight: area.lines * area.font.pixelSize * 1.5 + area.topPadding + area.bottomPadding
        radius: 8
        color: Style.raised
        border.color: area.activeFocus ? Style.accent : Style.border
    }
}
