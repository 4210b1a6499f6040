import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// Search in the open slate: matches ignore case; Enter finds the next, Shift+Enter the previous.
Rectangle {
    id: bar
    property int matchCount: 0
    readonly property alias query: field.text
    signal findRequested(bool backwards)
    signal closeRequested()

    function open() {
        visible = true
        field.forceActiveFocus()
        field.selectAll()
    }

    visible: false
    implicitHeight: 40
    color: Style.raised

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 6
        spacing: 6
        TextField {
            id: field
            Layout.preferredWidth: 260
            placeholderText: qsTr("Search in slate")
            Accessible.name: qsTr("Search in slate")
            color: Style.text
            font.pixelSize: 13
            background: Rectangle {
                radius: 6
                color: Style.panel
                border.color: field.activeFocus ? Style.accent : Style.border
            }
            onTextChanged: bar.findRequested(false)
            Keys.onReturnPressed: event => bar.findRequested((event.modifiers & Qt.ShiftModifier) !== 0)
            Keys.onEnterPressed: event => bar.findRequested((event.modifiers & Qt.ShiftModifier) !== 0)
            Keys.onEscapePressed: bar.closeRequested()
        }
        Text {
            textFormat: Text.PlainText
            visible: field.text !== ""
            text: bar.matchCount === 1 ? qsTr("1 match") : qsTr("%1 matches").arg(bar.matchCount)
            color: Style.mutedText
            font.pixelSize: 12
        }
        Item { Layout.fillWidth: true }
        IconButton {
            label: qsTr("Previous match")
            glyph: "\u2191"
            enabled: bar.matchCount > 0
            onClicked: bar.findRequested(true)
        }
        IconButton {
            label: qsTr("Next match")
            glyph: "\u2193"
            enabled: bar.matchCount > 0
            onClicked: bar.findRequested(false)
        }
        IconButton {
            label: qsTr("Close search")
            glyph: "\u2715"
            onClicked: bar.closeRequested()
        }
    }
}
