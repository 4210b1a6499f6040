import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Message

// One stored message: avatar and author line (not when compact), the body or its in-place editor,
// the attachments, and the hover toolbar with copy, pin, edit and delete. It shows the list
// model's roles as they are and asks its owner to act; the owner tells it when an edit or a
// deletion it asked for has settled (finishEdit, finishDelete).
Item {
    id: row
    required property string messageId
    required property string authorId
    required property string authorName
    required property string avatarName
    required property string avatarImage
    required property string profileLabel
    required property string timeText
    required property string compactTimeText
    required property string body
    // Plain maps: id, name, mimeType, isImage, url.
    required property var attachments
    required property string deleteText
    required property bool edited
    required property bool pinned
    required property bool topLevel
    required property bool canEdit
    required property bool compact
    property bool highlighted: false
    // The conversation's members, for the names of mention chips.
    property ChannelMentions mentions: null
    // Whether the avatar and name open the author's profile.
    property bool profileLinks: true
    // Whether threads can be opened from here (reply button, double-click).
    property bool threadsEnabled: false
    signal profileRequested(string userId)
    signal threadRequested(string messageId)
    signal copyRequested()
    // The pinned state wanted.
    signal pinRequested(bool pin)
    // The owner answers with startEditing(the channel's members).
    signal editRequested()
    signal saveRequested(string text)
    signal deleteRequested()
    signal removeAttachmentRequested(string attachmentId)

    property bool editing: false
    property bool saving: false
    // The toolbar's menu is open: the toolbar stays while it is.
    property bool menuOpen: false

    objectName: "message-" + messageId
    implicitHeight: content.implicitHeight + (compact ? 4 : 12)
    Accessible.role: Accessible.ListItem
    Accessible.name: authorName

    // The editor gets the body and the members before it is complete, so it opens holding them.
    function startEditing(members) {
        editorLoader.setSource("MessageEditor.qml", { initialText: row.body, members: members })
        row.editing = true
    }
    function saveEdit(text) {
        if (row.saving || MessageRules.editToSave(text) === "")
            return
        row.saving = true
        row.saveRequested(text)
    }
    function finishEdit(ok) {
        row.saving = false
        if (ok)
            row.editing = false
    }
    function finishDelete() {
        if (deleteLoader.item) {
            deleteLoader.item.busy = false
            deleteLoader.item.close()
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onDoubleTapped: {
            if (row.threadsEnabled && row.topLevel && !row.editing)
                row.threadRequested(row.messageId)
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
                Accessible.name: row.profileLabel
                background: null
                contentItem: UserAvatar {
                    size: "md"
                    name: row.avatarName
                    imageUrl: row.avatarImage
                }
                onClicked: row.profileRequested(row.authorId)
            }
            Text {
                id: compactTime
                textFormat: Text.PlainText
                visible: row.compact && hover.hovered
                anchors.right: parent.right
                y: 3
                text: row.compactTimeText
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
                name: row.authorName
                time: row.timeText
                pinned: row.pinned
                nameIsLink: row.profileLinks
                onNameClicked: row.profileRequested(row.authorId)
            }
            MessageBody {
                id: bodyText
                visible: !row.editing
                width: parent.width
                markdown: row.body
                mentions: row.mentions
                edited: row.edited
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
                visible: row.attachments.length > 0
                width: parent.width
                items: row.attachments
                removable: row.canEdit
                onOpened: index => viewerLoader.show(index)
                // No confirmation and no message on failure: the attachment simply comes back.
                onRemoveRequested: attachmentId => row.removeAttachmentRequested(attachmentId)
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
            toolbar.own = Qt.binding(() => row.canEdit)
            toolbar.showThread = Qt.binding(() => row.threadsEnabled && row.topLevel)
            toolbar.copyRequested.connect(row.copyRequested)
            toolbar.pinToggled.connect(() => row.pinRequested(!row.pinned))
            toolbar.editRequested.connect(row.editRequested)
            toolbar.deleteRequested.connect(() => { deleteLoader.active = true })
            toolbar.threadRequested.connect(() => row.threadRequested(row.messageId))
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
            viewer.attachments = Qt.binding(() => row.attachments)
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
            dialog.text = Qt.binding(() => row.deleteText)
            dialog.confirmed.connect(() => {
                dialog.busy = true
                row.deleteRequested()
            })
            dialog.closed.connect(() => { if (deleteLoader) deleteLoader.active = false })
            dialog.open()
        }
    }
}
