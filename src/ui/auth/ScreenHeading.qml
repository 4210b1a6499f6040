import QtQuick
import Vantu.Components

// A sign-in page's heading with its explanatory line.
Column {
    property string heading
    property string line
    spacing: Style.rem * 0.5
    bottomPadding: Style.rem * 0.5

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: parent.heading
        color: Style.text
        font.pixelSize: Style.rem * 1.6
        font.weight: Font.Bold
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        text: parent.line
        // The line may quote what the user typed.
        textFormat: Text.PlainText
        color: Style.mutedText
        font.pixelSize: Style.rem * 0.9
        lineHeight: 1.2
        wrapMode: Text.Wrap
    }
}
