import QtQuick
import QtQuick.Controls
import Vantu.Components

// In-place editing of a message: a bordered editor holding the body, focused at once. Enter
// (without Shift) or "Save" asks to save, Escape or "Cancel" to stop.
Rectangle {
    id: editor
    property string initialText
    property var members: []
    property bool busy: false
    readonly property string currentText: area.text
    signal saveRequested(string text)
    signal cancelled()

    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: Style.panel
    border.color: area.activeFocus ? Style.accent : Style.border

    Column {
        id: column
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 8
        TextArea {
            id: area
            width: parent.width
            text: editor.initialText
            wrapMode: TextEdit.Wrap
            color: Style.text
            font.pixelSize: 14
            selectByMouse: true
            background: null
            padding: 4
            Accessible.name: "Edit message"
            Component.onCompleted: {
                forceActiveFocus()
                cursorPosition = length
            }
            Keys.onPressed: event => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                        && !(event.modifiers & Qt.ShiftModifier)) {
                    event.accepted = true
                    editor.saveRequested(area.text)
                } else if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    editor.cancelled()
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 6
            DialogButton { small: true; text: "Cancel"; onClicked: editor.cancelled() }
            DialogButton { small: true; primary: true; text: "Save"; enabled: !editor.busy; onClicked: editor.saveRequested(area.text) }
        }
    }
}
