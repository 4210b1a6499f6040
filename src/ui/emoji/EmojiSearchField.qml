import QtQuick
import Vantu.Components

// The picker's search line; `accepted` on Enter, `down` on the arrow key (to move into the grid).
Rectangle {
    id: field
    property alias text: input.text
    signal accepted()
    signal down()

    implicitHeight: 32
    radius: 8
    color: Style.raised
    border.width: 1
    border.color: input.activeFocus ? Style.accent : Style.border

    function focusInput() { input.forceActiveFocus() }

    Text {
        id: lens
        anchors.left: parent.left
        anchors.leftMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        text: "\u2315"
        color: Style.mutedText
        font.pixelSize: 15
        Accessible.ignored: true
    }
    TextInput {
        id: input
        objectName: "emojiSearchInput"
        anchors.left: lens.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 9
        anchors.verticalCenter: parent.verticalCenter
        color: Style.text
        selectionColor: Style.accent
        selectedTextColor: Style.accentText
        font.pixelSize: 13
        clip: true
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("Search emoji")
        onAccepted: field.accepted()
        Keys.onDownPressed: field.down()
    }
    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text === ""
        text: qsTr("Search emoji")
        color: Style.mutedText
        font: input.font
        Accessible.ignored: true
    }
}
