import QtQuick
import QtQuick.Layouts
import Vantu.Components

// The title of one conversation section, with the section's action button when it has one.
Item {
    id: header
    property string title
    // The button's accessible label and tooltip; no button when empty.
    property string actionLabel
    property string actionGlyph: "+"
    signal actionTriggered()

    implicitHeight: 32
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 6
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: header.title
            color: Style.mutedText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.6
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: header.title
        }
        IconButton {
            visible: header.actionLabel !== ""
            implicitWidth: 24
            implicitHeight: 24
            label: header.actionLabel
            glyph: header.actionGlyph
            onClicked: header.actionTriggered()
        }
    }
}
