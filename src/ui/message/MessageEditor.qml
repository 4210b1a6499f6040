import QtQuick
import Vantu.Components
import Vantu.Composer

// In-place editing of a message: the composer's editor with its formatting bar, bordered and
// focused at once, offering every channel member (the signed-in user too) as a mention. Enter
// (without Shift) or "Save" asks to save, Escape or "Cancel" to stop.
Rectangle {
    id: frame
    property string initialText
    property var members: []
    property bool busy: false
    signal saveRequested(string text)
    signal cancelled()

    implicitHeight: column.implicitHeight + 16
    Component.onCompleted: editor.setMarkdown(frame.initialText)
    radius: 8
    color: Style.panel
    border.color: Style.border

    Column {
        id: column
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 8
        RichTextEditor {
            id: editor
            width: parent.width
            members: frame.members
            excludedUserId: ""
            placeholder: ""
            formattingBarShown: true
            focusOnMount: true
            onSubmitted: markdown => frame.saveRequested(markdown)
            onCancelled: frame.cancelled()
        }
        Row {
            anchors.right: parent.right
            spacing: 6
            DialogButton { small: true; text: qsTr("Cancel"); onClicked: frame.cancelled() }
            DialogButton { small: true; primary: true; text: qsTr("Save"); enabled: !frame.busy; onClicked: frame.saveRequested(editor.text) }
        }
    }
}
