import QtQuick
import QtQuick.Controls
import Vantu.Components

// A selector in the dialogs' colours; `placeholder` shows while nothing is chosen.
ComboBox {
    id: box
    property string placeholder
    displayText: currentIndex >= 0 ? currentText : placeholder
    opacity: enabled ? 1 : 0.5
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 10
        text: box.displayText
        color: box.currentIndex >= 0 ? Style.text : Style.mutedText
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 34
        radius: 8
        color: Style.raised
        border.color: box.activeFocus ? Style.accent : Style.border
    }
}
