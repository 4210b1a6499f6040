import QtQuick
import Vantu.Components

// A single-line e-mail input with a placeholder; `accepted` on Enter.
Rectangle {
    id: field
    property alias text: input.text
    property string placeholder
    property bool invalid: false
    signal accepted()

    implicitHeight: Style.rem * 2.75
    radius: Style.radius
    color: Style.raised
    opacity: enabled ? 1 : 0.6
    border.width: 1
    border.color: invalid ? Style.danger : (input.activeFocus ? Style.accent : Style.border)
    Accessible.ignored: true

    TextInput {
        id: input
        objectName: "emailInput"
        anchors.fill: parent
        anchors.leftMargin: Style.rem * 0.75
        anchors.rightMargin: Style.rem * 0.75
        verticalAlignment: TextInput.AlignVCenter
        color: Style.text
        selectionColor: Style.accent
        selectedTextColor: Style.accentText
        font.pixelSize: Style.rem * 0.95
        clip: true
        enabled: field.enabled
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("Email address")
        onAccepted: field.accepted()
    }
    Text {
        textFormat: Text.PlainText
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text === ""
        text: field.placeholder
        color: Style.mutedText
        font: input.font
        Accessible.ignored: true
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        acceptedButtons: Qt.NoButton
    }
}
