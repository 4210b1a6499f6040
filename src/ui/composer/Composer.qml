import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Emoji
import Vantu.Composer

// The message box under a conversation (or a thread, with a parent message id): the activity
// strip, the editor, the picked files and the buttons. Sending hands the message to the outbox;
// unsent text is kept as the conversation's draft.
Item {
    id: composer
    property string orgId
    property string channelId
    property string parentMessageId
    // The channel record (getChannel) and its members (listChannelMembers).
    property var channel: null
    property var members: []
    property string placeholder
    property bool focusOnMount: false
    readonly property bool isThread: parentMessageId !== ""
    // What the owner did not hand over is asked for here.
    readonly property string conversationOrgId: orgId !== "" ? orgId
                                                             : App.session ? App.session.workspace.orgId : ""
    readonly property var memberRecords: display.memberRecords
    readonly property string myId: App.session ? App.session.userId : ""
    readonly property alias editor: editor
    signal openCodeSession(string sessionId)

    implicitHeight: strip.implicitHeight + box.height + 8

    ConversationComposer {
        id: controller
        session: App.session
        orgId: composer.conversationOrgId
        parentMessageId: composer.parentMessageId
        channelId: composer.channelId
        onContentReplaced: (markdown) => editor.setMarkdown(markdown)
        onSent: editor.clear()
        onSendFailed: App.toasts.error(qsTr("Couldn't send that message."))
        onFileRefused: (reason) => App.toasts.error(reason)
    }
    ComposerDisplay {
        id: display
        orgId: composer.conversationOrgId
        channelId: composer.channelId
        channel: composer.channel
        members: composer.members
        myId: composer.myId
    }
    FilePicker {
        id: files
        onPicked: (urls) => controller.addFiles(urls)
    }
    // Hiding or minimising the window keeps what was being written.
    Connections {
        target: composer.Window.window
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Hidden || visibility === Window.Minimized)
                controller.saveDraft()
        }
    }

    ActivityStrip {
        id: strip
        width: parent.width
        channelId: composer.channelId
        typingUserIds: App.session ? (composer.isThread ? App.session.presence.typingByThread[composer.parentMessageId]
                                                        : App.session.presence.typingByChannel[composer.channelId]) || []
                                   : []
        myId: composer.myId
        members: composer.memberRecords
        showCodeSessions: !composer.isThread
        onOpenCodeSession: (sessionId) => composer.openCodeSession(sessionId)
    }

    Rectangle {
        id: box
        anchors.top: strip.bottom
        width: parent.width
        height: content.implicitHeight + 2
        radius: Style.radius
        color: Style.panel
        border.color: editor.activeFocus ? Style.accent : Style.border

        Column {
            id: content
            x: 1
            y: 1
            width: parent.width - 2
            RichTextEditor {
                id: editor
                objectName: "composerEditor"
                width: parent.width
                members: composer.memberRecords
                excludedUserId: composer.myId
                placeholder: composer.placeholder !== "" ? composer.placeholder
                                                         : composer.isThread ? qsTr("Reply…") : display.placeholder
                formattingBarShown: buttons.formattingShown
                focusOnMount: composer.focusOnMount
                onEdited: (markdown) => controller.editorChanged(markdown)
                onSubmitted: controller.send()
            }
            AttachmentTrayView {
                width: parent.width
                visible: controller.tray.count > 0
                model: controller.tray
                onRemoveRequested: (localId) => controller.removeFile(localId)
            }
            ComposerButtons {
                id: buttons
                width: parent.width
                canSend: controller.canSend
                onAttachRequested: files.open()
                onEmojiRequested: emojiPopup.open()
                onMentionRequested: editor.startMention()
                onSendRequested: controller.send()
            }
        }
    }

    Popup {
        id: emojiPopup
        x: Math.max(0, buttons.emojiButtonX)
        y: box.y - height - 4
        padding: 0
        background: Item {}
        EmojiPicker {
            onPicked: (emoji) => {
                emojiPopup.close()
                editor.insertText(emoji)
            }
        }
    }
}
