import QtQuick
import Vantu.Components

// A one-time code as six single-character boxes. One text input underneath holds the code, so
// typing, deleting and pasting a whole code behave as in any field; the boxes only show it.
Item {
    id: otp
    readonly property int length: 6
    property alias code: input.text
    signal accepted()

    function focusInput() { input.forceActiveFocus(); }

    implicitWidth: boxes.implicitWidth
    implicitHeight: Style.rem * 3.25
    opacity: enabled ? 1 : 0.6

    TextInput {
        id: input
        objectName: "otpInput"
        anchors.fill: parent
        // Invisible but still focused and typed into.
        opacity: 0
        maximumLength: otp.length
        enabled: otp.enabled
        cursorVisible: false
        // Any characters are accepted; touch keyboards are asked for digits.
        inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText
        Accessible.role: Accessible.EditableText
        Accessible.name: "One-time code"
        onAccepted: otp.accepted()
    }

    Row {
        id: boxes
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Style.rem * 0.5
        Repeater {
            model: otp.length
            Rectangle {
                required property int index
                readonly property bool current: input.activeFocus
                    && (index === input.text.length || (index === otp.length - 1 && input.text.length === otp.length))
                width: Style.rem * 2.75
                height: Style.rem * 3.25
                radius: Style.radius
                color: Style.raised
                border.width: current ? 2 : 1
                border.color: current ? Style.accent : Style.border
                Accessible.ignored: true
                Text {
                    anchors.centerIn: parent
                    text: input.text.charAt(parent.index)
                    color: Style.text
                    font.pixelSize: Style.rem * 1.4
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onClicked: input.forceActiveFocus()
    }
}
