import QtQuick
import Vantu.Channel
import Vantu.Components
import Vantu.Message

// One row of the message list, drawn by its kind. It keeps no state: everything comes from the
// model's roles and the list, and what a row asks for is done by the conversation.
Item {
    id: row
    required property int index
    required property int kind
    required property string key
    required property bool compact
    required property string label
    required property string messageId
    required property string clientMsgId
    required property string authorId
    required property string authorName
    required property string avatarName
    required property string avatarImage
    required property string profileLabel
    required property string timeText
    required property string compactTimeText
    required property string body
    required property var attachments
    required property string deleteText
    required property bool edited
    required property bool pinned
    required property bool topLevel
    required property bool canEdit
    required property bool failed
    required property string lastError
    required property ChannelConversation conversation
    required property string flashId
    signal profileRequested(string userId)

    implicitHeight: loader.implicitHeight
    Accessible.ignored: kind !== MessageListModel.Message && kind !== MessageListModel.Pending

    Loader {
        id: loader
        width: row.width
        sourceComponent: {
            switch (row.kind) {
            case MessageListModel.Message: return message
            case MessageListModel.Pending: return pending
            case MessageListModel.DaySeparator: return day
            case MessageListModel.NewMessagesDivider: return divider
            case MessageListModel.OlderSentinel: return sentinel
            case MessageListModel.HistoryStart: return start
            case MessageListModel.EmptyState: return empty
            }
            return null
        }
    }

    // The kinds' components read this row's properties. They cannot be bound components: the
    // Loader of this Qt version refuses to instantiate those, so the linter's access check is off
    // for them.
    // qmllint disable unqualified
    Component {
        id: message
        MessageRow {
            id: shown
            messageId: row.messageId
            authorId: row.authorId
            authorName: row.authorName
            avatarName: row.avatarName
            avatarImage: row.avatarImage
            profileLabel: row.profileLabel
            timeText: row.timeText
            compactTimeText: row.compactTimeText
            body: row.body
            attachments: row.attachments
            deleteText: row.deleteText
            edited: row.edited
            pinned: row.pinned
            topLevel: row.topLevel
            canEdit: row.canEdit
            compact: row.compact
            mentions: row.conversation.mentions
            highlighted: row.messageId !== "" && row.messageId === row.flashId
            onProfileRequested: userId => row.profileRequested(userId)
            onCopyRequested: row.conversation.copyMessage(row.messageId)
            onPinRequested: pin => row.conversation.setPinned(row.messageId, pin)
            onEditRequested: shown.startEditing(row.conversation.members)
            onSaveRequested: text => {
                if (!row.conversation.editMessage(row.messageId, text))
                    shown.finishEdit(false)
            }
            onDeleteRequested: row.conversation.deleteMessage(row.messageId)
            onRemoveAttachmentRequested: attachmentId => row.conversation.removeAttachment(row.messageId, attachmentId)
            Connections {
                target: row.conversation
                function onEditFinished(messageId, ok) {
                    if (messageId === row.messageId)
                        shown.finishEdit(ok)
                }
                function onDeleteFinished(messageId) {
                    if (messageId === row.messageId)
                        shown.finishDelete()
                }
            }
        }
    }
    Component {
        id: pending
        PendingMessageRow {
            clientMsgId: row.clientMsgId
            body: row.body
            attachments: row.attachments
            failed: row.failed
            lastError: row.lastError
            compact: row.compact
        }
    }
    Component {
        id: day
        Item {
            implicitHeight: 40
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: parent.width - 32
                height: 1
                color: Style.border
            }
            Rectangle {
                anchors.centerIn: parent
                width: dayText.implicitWidth + 20
                height: dayText.implicitHeight + 8
                radius: height / 2
                color: Style.panel
                border.color: Style.border
                Text {
                    id: dayText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: row.label
                    color: Style.mutedText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
        }
    }
    Component {
        id: divider
        Item {
            implicitHeight: 24
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: parent.width - 32 - newText.implicitWidth - 8
                height: 1
                color: Style.danger
            }
            Text {
                id: newText
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 16
                text: qsTr("New messages")
                color: Style.danger
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
    Component {
        id: sentinel
        Item {
            implicitHeight: 40
            Spinner {
                anchors.centerIn: parent
                size: 16
                visible: row.conversation.isFetching
            }
            Text {
                anchors.centerIn: parent
                visible: row.conversation.fromCache && !row.conversation.isFetching
                text: qsTr("You're offline — older history is unavailable.")
                color: Style.mutedText
                font.pixelSize: 12
            }
        }
    }
    Component {
        id: start
        HistoryNote {
            heading: qsTr("This is the very beginning of the conversation")
            line: qsTr("Every message ever sent here starts below.")
        }
    }
    Component {
        id: empty
        HistoryNote {
            heading: qsTr("No messages yet")
            line: qsTr("Say hello 👋 to get the conversation started.")
        }
    }

    // qmllint enable unqualified

    component HistoryNote: Column {
        property string heading
        property string line
        topPadding: 24
        bottomPadding: 16
        leftPadding: 16
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: parent.heading
            color: Style.text
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            text: parent.line
            color: Style.mutedText
            font.pixelSize: 13
        }
    }
}
