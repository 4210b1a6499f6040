import QtQuick
import QtQuick.Controls

// A button drawing its own plain label: its users may bind any text.
Button {
    id: own
    contentItem: Text {
        text: own.text
        textFormat: Text.PlainText
    }
}
