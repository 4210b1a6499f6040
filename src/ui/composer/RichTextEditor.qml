import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Composer

// The message editor: rich text read from and written as message Markdown (`text`). Enter sends
// (in lists and code blocks too), Shift+Enter starts a new line (a new item in a list), "@" opens
// the mention list. It
// grows with its content from 44 to 160 pixels, then scrolls.
Item {
    id: editor
    // Markdown in and out: setting it replaces the content without reporting a change.
    property string text
    property var members: []
    // Left out of the mention list: the signed-in user in the composer, nobody when editing.
    property string excludedUserId
    property string placeholder: qsTr("Message…")
    property bool formattingBarShown: false
    property bool focusOnMount: false
    readonly property RichTextController controller: rich
    readonly property bool mentionListOpen: mentionPopup.visible

    signal submitted(string markdown)
    signal cancelled()
    // The user changed the content (typing notices listen to this).
    signal edited(string markdown)

    function clear() { rich.clear() }
    function focusEditor() { edit.forceActiveFocus() }
    function insertText(text) {
        edit.forceActiveFocus()
        edit.cursorPosition = rich.insertText(text)
    }
    function startMention() {
        edit.forceActiveFocus()
        edit.cursorPosition = rich.startMention()
    }
    function setMarkdown(markdown) {
        rich.setMarkdown(markdown)
        editor.text = rich.markdown
        edit.cursorPosition = rich.cursorPosition
    }
    function openLinkPopover() {
        linkPopover.anchor = edit.cursorPosition === edit.selectionStart ? edit.selectionEnd : edit.selectionStart
        linkPopover.caret = edit.cursorPosition
        const rect = edit.cursorRectangle
        linkPopover.x = Math.min(Math.max(0, rect.x), Math.max(0, editor.width - linkPopover.width))
        linkPopover.y = -linkPopover.implicitHeight - 4
        linkPopover.address = rich.link
        linkPopover.open()
    }

    implicitHeight: bar.implicitHeight + flick.height
    onTextChanged: if (text !== rich.markdown) rich.setMarkdown(text)
    Component.onCompleted: {
        if (text !== "")
            rich.setMarkdown(text)
        if (focusOnMount)
            edit.forceActiveFocus()
    }

    RichTextController {
        id: rich
        textDocument: edit.textDocument
        cursorPosition: edit.cursorPosition
        selectionStart: edit.selectionStart
        selectionEnd: edit.selectionEnd
        mentionLabels: mentions.labels
        onEdited: (markdown) => {
            editor.text = markdown
            editor.edited(markdown)
        }
    }
    MentionListModel {
        id: mentions
        members: editor.members
        excludedUserId: editor.excludedUserId
        query: rich.mentionQuery
    }

    FormattingBar {
        id: bar
        width: parent.width
        controller: rich
        shown: editor.formattingBarShown
        onLinkRequested: editor.openLinkPopover()
    }

    Flickable {
        id: flick
        anchors.top: bar.bottom
        width: parent.width
        height: Math.min(160, Math.max(44, edit.implicitHeight))
        contentWidth: width
        contentHeight: edit.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        function ensureVisible(rect) {
            if (rect.y < contentY)
                contentY = rect.y
            else if (rect.y + rect.height > contentY + height)
                contentY = rect.y + rect.height - height
        }

        TextEdit {
            id: edit
            objectName: "messageEditor"
            width: flick.width
            padding: 12
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.RichText // the editor's own document; pastes go through its controller
            color: Style.text
            selectionColor: Style.accent
            selectedTextColor: Style.accentText
            persistentSelection: true
            selectByMouse: true
            font.pixelSize: 14
            Accessible.name: editor.placeholder
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            onCursorPositionChanged: {
                if (selectionStart !== selectionEnd)
                    return
                const outside = rich.caretOutsideChip(cursorPosition)
                if (outside !== cursorPosition)
                    cursorPosition = outside
            }
            Keys.onPressed: (event) => keys.handle(event)

            Text {
                textFormat: Text.PlainText
                x: edit.leftPadding
                y: edit.topPadding
                visible: edit.length === 0 && edit.preeditText === "" && rich.blockKind === RichTextController.Paragraph
                text: editor.placeholder
                color: Style.mutedText
                font: edit.font
            }
        }
    }

    EditorKeys {
        id: keys
        editor: editor
        edit: edit
        flick: flick
        controller: rich
        mentions: mentions
        mentionOpen: mentionPopup.visible
        onChooseMention: (row) => editor.chooseMention(row)
    }

    function chooseMention(row) {
        const userId = mentions.userIdAt(row)
        if (userId !== "")
            edit.cursorPosition = rich.chooseMention(userId, mentions.labelAt(row))
    }

    MentionPopup {
        id: mentionPopup
        mentions: mentions
        visible: rich.mentionOpen && edit.activeFocus
        readonly property rect caret: edit.cursorRectangle
        x: flick.x + caret.x
        y: flick.y + caret.y - flick.contentY - height - 8
        onChosen: (row) => editor.chooseMention(row)
    }

    LinkPopover {
        id: linkPopover
        property int anchor: 0
        property int caret: 0
        onSubmitted: (address) => {
            rich.setSelection(anchor, caret)
            const position = rich.applyLink(address)
            edit.forceActiveFocus()
            edit.cursorPosition = position
        }
        onClosed: edit.forceActiveFocus()
    }
}
