import QtQuick
import Vantu.Components

// The composer's button row: attach, formatting, emoji and mention on the left, send on the right.
Item {
    id: row
    property bool canSend: false
    property bool formattingShown: false
    readonly property real emojiButtonX: emoji.x
    signal attachRequested()
    signal emojiRequested()
    signal mentionRequested()
    signal sendRequested()

    implicitHeight: 40

    Row {
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        IconButton {
            objectName: "attachButton"
            label: qsTr("Attach file")
            glyph: "\u{1F4CE}"
            focusPolicy: Qt.TabFocus
            onClicked: row.attachRequested()
        }
        IconButton {
            id: formatting
            objectName: "formattingToggle"
            label: row.formattingShown ? qsTr("Hide formatting") : qsTr("Show formatting")
            glyph: "Aa"
            focusPolicy: Qt.TabFocus
            Accessible.name: qsTr("Toggle formatting")
            Accessible.checkable: true
            Accessible.checked: row.formattingShown
            checked: row.formattingShown
            background: Rectangle {
                radius: 8
                color: row.formattingShown ? Style.hover : formatting.hovered ? Style.hover : "transparent"
                border.width: row.formattingShown ? 1 : 0
                border.color: Style.border
            }
            onClicked: row.formattingShown = !row.formattingShown
        }
        IconButton {
            id: emoji
            objectName: "emojiButton"
            label: qsTr("Emoji")
            glyph: "\u{1F642}"
            focusPolicy: Qt.TabFocus
            Accessible.name: qsTr("Add emoji")
            onClicked: row.emojiRequested()
        }
        IconButton {
            objectName: "mentionButton"
            label: qsTr("Mention someone")
            glyph: "@"
            focusPolicy: Qt.TabFocus
            onClicked: row.mentionRequested()
        }
    }
    IconButton {
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        label: qsTr("Send")
        glyph: "\u27A4"
        Accessible.name: qsTr("Send message")
        enabled: row.canSend
        opacity: enabled ? 1 : 0.4
        focusPolicy: Qt.TabFocus
        onClicked: row.sendRequested()
    }
}
