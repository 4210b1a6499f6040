import QtQuick
import QtQuick.Layouts
import Vantu.Components
import Vantu.Slates

// The open slate in place of the message list and composer: its header (rename, delete, close,
// the stream's badge) and its editor.
ColumnLayout {
    id: panel
    property string orgId
    property string channelId
    property string sessionId
    signal closeRequested()

    readonly property var target: ({ orgId: panel.orgId, channelId: panel.channelId, sessionId: panel.sessionId })
    readonly property bool loaded: record.data !== undefined && record.data !== null && record.data.id === panel.sessionId
    readonly property string title: loaded ? (record.data.title || qsTr("Untitled")) : qsTr("Slate")
    spacing: 0

    Query {
        id: record
        endpoint: "getCodeSession"
        args: panel.target
        skip: panel.sessionId === "" || panel.orgId === ""
    }
    Mutation {
        id: rename
        endpoint: "updateCodeSession"
        onFinished: result => {
            if (!result.ok)
                App.toasts.error(qsTr("Couldn't rename that slate."))
        }
    }
    Mutation {
        id: remove
        endpoint: "deleteCodeSession"
        onFinished: result => {
            confirmation.close()
            if (result.ok) {
                App.toasts.success(qsTr("Slate deleted."))
                panel.closeRequested()
            } else {
                App.toasts.error(qsTr("Couldn't delete that slate."))
            }
        }
    }

    SlateHeader {
        Layout.fillWidth: true
        title: panel.title
        status: editor.session.status
        onRenameRequested: typed => {
            const title = SlateRecords.titleToSave(typed, panel.loaded ? record.data.title : "")
            if (title !== "")
                rename.trigger(Object.assign({ title: title }, panel.target))
        }
        onDeleteRequested: confirmation.open()
        onCloseRequested: panel.closeRequested()
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Style.border
    }
    SlateEditor {
        id: editor
        Layout.fillWidth: true
        Layout.fillHeight: true
        orgId: panel.orgId
        sessionId: panel.sessionId
        focus: true
    }

    SlateConfirmation {
        id: confirmation
        title: qsTr("Delete slate")
        text: qsTr("\u201c%1\u201d and everything written in it will be permanently deleted for everyone, and its card will disappear from the channel. This can't be undone.").arg(panel.loaded ? panel.title : qsTr("This slate"))
        confirmText: qsTr("Delete slate")
        busy: remove.isLoading
        onConfirmed: remove.trigger(panel.target)
    }
}
