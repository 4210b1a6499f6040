import QtQuick
import QtQuick.Controls

// A tooltip showing its text as written, for text from the server or another member: the style's
// tooltip (and the attached ToolTip) guesses rich text and would load any image address in it.
ToolTip {
    id: tip
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
