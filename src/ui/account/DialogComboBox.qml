pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components

// A selector in the dialogs' colours; `placeholder` shows while nothing is chosen. Entries are
// drawn as plain text, since they can be the server's names (roles).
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
    delegate: ItemDelegate {
        id: entry
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
        contentItem: Text {
            text: box.textAt(entry.index)
            textFormat: Text.PlainText
            color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
            font.pixelSize: 13
            font.weight: box.currentIndex === entry.index ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
    background: Rectangle {
        implicitHeight: 34
        radius: 8
        color: Style.raised
        border.color: box.activeFocus ? Style.accent : Style.border
    }
}
