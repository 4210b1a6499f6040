pragma ComponentBehavior: Bound
import QtQuick
import Vantu.Components
import Vantu.Message

// An outbox entry drawn as a message of the signed-in user: no time, no actions, its files as
// chips. A failed entry is marked red and offers resending and deleting.
Item {
    id: row
    required property string clientMsgId
    required property string body
    // The entry's files as plain maps: name, mimeType.
    required property var attachments
    required property bool failed
    required property string lastError
    required property bool compact
    readonly property var user: App.auth ? (App.auth.user || ({})) : ({})

    objectName: "pending-" + clientMsgId
    implicitHeight: content.implicitHeight + (compact ? 4 : 12)

    OutboxEntryActions {
        id: actions
        session: App.session
    }

    Rectangle {
        anchors.fill: parent
        visible: row.failed
        color: Qt.rgba(0.9, 0.28, 0.3, 0.08)
        Rectangle { width: 2; height: parent.height; color: Style.danger }
    }

    Row {
        id: content
        x: 16
        y: row.compact ? 2 : 6
        width: parent.width - 32
        spacing: 10

        Item {
            id: gutter
            width: 36
            height: row.compact ? 1 : 36
            UserAvatar {
                visible: !row.compact
                size: "md"
                name: row.user.full_name || qsTr("You")
                imageUrl: row.user.image || ""
            }
        }
        Column {
            width: content.width - gutter.width - content.spacing
            spacing: 4
            Text {
                visible: !row.compact
                text: row.user.full_name || qsTr("You")
                textFormat: Text.PlainText
                color: Style.text
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            MessageBody {
                width: parent.width
                markdown: row.body
            }
            Flow {
                visible: row.attachments.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: row.attachments
                    delegate: AttachmentChip {
                        required property var modelData
                        fileName: modelData.name || ""
                        mimeType: modelData.mimeType || ""
                    }
                }
            }
            Row {
                visible: row.failed
                spacing: 12
                LinkButton {
                    text: qsTr("Failed to send — click to resend")
                    colour: Style.danger
                    hint: row.lastError
                    onClicked: actions.resend(row.clientMsgId)
                }
                LinkButton {
                    text: qsTr("Delete")
                    colour: Style.mutedText
                    onClicked: actions.discard(row.clientMsgId)
                }
            }
        }
    }
}
