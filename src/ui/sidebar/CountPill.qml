import QtQuick
import Vantu.Components

// A small rounded count at the end of a sidebar row.
Rectangle {
    property alias text: label.text
    // The unread pill stands out; the drafts count is quieter.
    property bool highlighted: true
    implicitWidth: Math.max(18, label.implicitWidth + 10)
    implicitHeight: 18
    radius: 9
    color: highlighted ? Style.accent : Style.border
    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        color: parent.highlighted ? Style.accentText : Style.text
        font.pixelSize: 11
        font.weight: Font.Bold
    }
}
