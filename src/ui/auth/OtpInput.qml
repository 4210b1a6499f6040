import QtQuick
import Vantu.Components

// A one-time code as six single-character boxes. One text input underneath holds the code, so
// typing, deleting and pasting a whole code behave as in any field; the boxes only show it.
Item {
    id: otp
    readonly property int length: 6
    property alias code: input.text
    readonly property bool typing: input.activeFocus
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
        Accessible.name: qsTr("One-time code")
        onAccepted: otp.accepted()
    }

    Row {
        id: boxes
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Style.rem * 0.5
        Repeater {
            // One entry per box: its character and whether the next keystroke lands there.
            model: {
                const boxes = [];
                const typed = otp.code.length;
                for (let i = 0; i < otp.length; ++i)
                    boxes.push({ character: otp.code.charAt(i),
                                 current: otp.typing && (i === typed || (i === otp.length - 1 && typed === otp.length)) });
                return boxes;
            }
            Rectangle {
                id: box
                required property var modelData
                width: Style.rem * 2.75
                height: Style.rem * 3.25
                radius: Style.radius
                color: Style.raised
                border.width: box.modelData.current ? 2 : 1
                border.color: box.modelData.current ? Style.accent : Style.border
                Accessible.ignored: true
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: box.modelData.character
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
