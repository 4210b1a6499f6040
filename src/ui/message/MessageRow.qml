import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Message

// One stored message: avatar and author line (not when compact), the body or its in-place editor,
// the attachments, and the hover toolbar with copy, pin, edit and delete.
Item {
    id: row
    property string orgId
    property string channelId
    property var message: ({})
    // The channel's members (listChannelMembers), for mention names and the editor's mentions.
    property var members: []
    property string currentUserId
    property bool compact: false
    property bool highlighted: false
    // Whether the avatar and name open the author's profile.
    property bool profileLinks: true
    // Whether threads can be opened from here (reply button, double-click).
    property bool threadsEnabled: false
    signal profileRequested(string userId)
    signal threadRequested(var message)

    readonly property bool own: MessageRules.isOwn(message, currentUserId)
    readonly property bool pinned: message.is_pinned === true
    readonly property bool topLevel: !message.parent_message_id
    readonly property var attachmentList: Array.isArray(message.attachments) ? message.attachments : []
    property bool editing: false
    property bool saving: false
    // The toolbar's menu is open: the toolbar stays while it is.
    property bool menuOpen: false

    objectName: "message-" + (message.id || "")
    implicitHeight: content.implicitHeight + (compact ? 4 : 12)
    Accessible.role: Accessible.ListItem
    Accessible.name: MessageRules.authorName(message)

    // The request's result goes to `done`; the mutation lives only while it runs.
    function run(endpoint, args, done) {
        const mutation = mutationComponent.createObject(row, { endpoint: endpoint })
        mutation.finished.connect(result => {
            done(result)
            mutation.destroy()
        })
        mutation.trigger(args)
    }
    function messageArgs() {
        return { orgId: row.orgId, channelId: row.channelId, messageId: row.message.id }
    }
    function copyBody() {
        if (MessageRules.copyText(row.message.body || ""))
            App.toasts.success("Message copied.")
        else
            App.toasts.error("Couldn't copy that message.")
    }
    function togglePin() {
        const unpin = row.pinned
        run(unpin ? "unpinMessage" : "pinMessage", messageArgs(), result => {
            if (result.ok)
                App.toasts.success(unpin ? "Unpinned." : "Pinned to channel.")
            else
                App.toasts.error(unpin ? "Couldn't unpin that message." : "Couldn't pin that message.")
        })
    }
    // The editor gets the body and the members before it is complete, so it opens holding them.
    function startEditing() {
        editorLoader.setSource("MessageEditor.qml", { initialText: row.message.body || "", members: row.members })
        row.editing = true
    }
    function saveEdit(text) {
        const body = MessageRules.editToSave(text)
        if (body === "" || row.saving)
            return
        row.saving = true
        const args = messageArgs()
        args.body = body
        run("editMessage", args, result => {
            row.saving = false
            if (result.ok)
                row.editing = false
            else
                App.toasts.error("Couldn't save that edit.")
        })
    }
    function confirmDelete(dialog) {
        dialog.busy = true
        run("deleteMessage", messageArgs(), result => {
            dialog.busy = false
            dialog.close()
            if (!result.ok)
                App.toasts.error("Couldn't delete that message.")
        })
    }
    function removeAttachment(attachmentId) {
        const args = messageArgs()
        args.attachmentId = attachmentId
        args.parentMessageId = row.message.parent_message_id || null
        // No confirmation and no message on failure: the attachment simply comes back.
        run("deleteAttachment", args, () => {})
    }

    Component {
        id: mutationComponent
        Mutation {}
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onDoubleTapped: {
            if (row.threadsEnabled && row.topLevel && !row.editing)
                row.threadRequested(row.message)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: hover.hovered && !row.editing ? Style.hover : "transparent"
        opacity: 0.6
    }
    HighlightFlash {
        anchors.fill: parent
        active: row.highlighted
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
            height: row.compact ? compactTime.implicitHeight : 36
            AbstractButton {
                visible: !row.compact
                anchors.fill: parent
                enabled: row.profileLinks
                Accessible.role: Accessible.Button
                Accessible.name: MessageRules.profileLabel(row.message)
                background: null
                contentItem: UserAvatar {
                    size: "md"
                    name: MessageRules.avatarName(row.message)
                    imageUrl: row.message.author_image || ""
                }
                onClicked: row.profileRequested(row.message.author_id || "")
            }
            Text {
                id: compactTime
                textFormat: Text.PlainText
                visible: row.compact && hover.hovered
                anchors.right: parent.right
                y: 3
                text: MessageRules.time(row.message, true)
                color: Style.mutedText
                font.pixelSize: 11
            }
        }

        Column {
            width: content.width - gutter.width - content.spacing
            spacing: 4
            AuthorLine {
                visible: !row.compact
                width: parent.width
                name: MessageRules.authorName(row.message)
                time: MessageRules.time(row.message, false)
                pinned: row.pinned
                nameIsLink: row.profileLinks
                onNameClicked: row.profileRequested(row.message.author_id || "")
            }
            MessageBody {
                id: bodyText
                visible: !row.editing
                width: parent.width
                markdown: row.message.body || ""
                members: row.members
                edited: MessageRules.isEdited(row.message)
            }
            Loader {
                id: editorLoader
                active: row.editing
                visible: active
                width: parent.width
                onLoaded: {
                    const editor = item
                    editor.busy = Qt.binding(() => row.saving)
                    editor.saveRequested.connect(text => row.saveEdit(text))
                    editor.cancelled.connect(() => { row.editing = false })
                }
            }
            MessageAttachments {
                visible: row.attachmentList.length > 0
                width: parent.width
                items: row.attachmentList
                removable: row.own
                onOpened: index => viewerLoader.show(index)
                onRemoveRequested: attachmentId => row.removeAttachment(attachmentId)
            }
        }
    }

    Loader {
        id: toolbarLoader
        active: !row.editing && (hover.hovered || row.menuOpen)
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: -height / 2 + 4
        z: 2
        sourceComponent: MessageToolbar {}
        onLoaded: {
            const toolbar = item
            toolbar.pinned = Qt.binding(() => row.pinned)
            toolbar.own = Qt.binding(() => row.own)
            toolbar.showThread = Qt.binding(() => row.threadsEnabled && row.topLevel)
            toolbar.copyRequested.connect(row.copyBody)
            toolbar.pinToggled.connect(row.togglePin)
            toolbar.editRequested.connect(row.startEditing)
            toolbar.deleteRequested.connect(() => { deleteLoader.active = true })
            toolbar.threadRequested.connect(() => row.threadRequested(row.message))
            toolbar.menuOpenChanged.connect(() => { row.menuOpen = toolbar.menuOpen })
        }
        onActiveChanged: if (!active) row.menuOpen = false
    }

    Loader {
        id: viewerLoader
        property int startIndex: 0
        // The viewer is modal: nothing opens it again while it is open.
        function show(index) {
            startIndex = index
            active = true
        }
        active: false
        sourceComponent: AttachmentViewer {}
        onLoaded: {
            const viewer = item
            viewer.attachments = Qt.binding(() => row.attachmentList)
            viewer.closed.connect(() => { if (viewerLoader) viewerLoader.active = false })
            viewer.showAt(startIndex)
        }
    }
    Loader {
        id: deleteLoader
        active: false
        sourceComponent: DeleteMessageDialog {}
        onLoaded: {
            const dialog = item
            dialog.text = Qt.binding(() => MessageRules.deleteText(row.message))
            dialog.confirmed.connect(() => row.confirmDelete(dialog))
            dialog.closed.connect(() => { if (deleteLoader) deleteLoader.active = false })
            dialog.open()
        }
    }
}
