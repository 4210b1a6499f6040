import QtQuick
import Vantu.Composer

// The editor's keys, before the text field sees them: the mention list's keys while it is open,
// Enter to send, Shift+Enter for a new line or list item, the formatting shortcuts, and typed text, which
// goes through the controller so it follows the message format's rules.
QtObject {
    id: keys
    required property Item editor
    required property TextEdit edit
    required property Flickable flick
    required property RichTextController controller
    required property MentionListModel mentions
    property bool mentionOpen: false
    signal chooseMention(int row)

    function isEnter(key) { return key === Qt.Key_Return || key === Qt.Key_Enter }

    function handleMention(event) {
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up) {
            keys.mentions.moveHighlight(event.key === Qt.Key_Down ? 1 : -1)
            return true
        }
        if (isEnter(event.key) || event.key === Qt.Key_Tab) {
            if (keys.mentions.count > 0)
                keys.chooseMention(keys.mentions.highlighted)
            else
                keys.controller.closeMention()
            return true
        }
        if (event.key === Qt.Key_Escape) {
            keys.controller.closeMention()
            return true
        }
        return false
    }

    function handleShortcut(event) {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        const alt = (event.modifiers & Qt.AltModifier) !== 0
        const c = keys.controller
        switch (event.key) {
        case Qt.Key_B: c.toggleMark(RichTextController.Bold); return true
        case Qt.Key_I: c.toggleMark(RichTextController.Italic); return true
        case Qt.Key_U: return true // no underline in the message format
        case Qt.Key_E: c.toggleMark(RichTextController.Code); return true
        case Qt.Key_K: keys.editor.openLinkPopover(); return true
        case Qt.Key_Z: shift ? c.redo() : c.undo(); return true
        case Qt.Key_Y: c.redo(); return true
        case Qt.Key_V: keys.edit.cursorPosition = c.paste(); return true
        case Qt.Key_X:
            if (!shift)
                return false
            c.toggleMark(RichTextController.Strikethrough)
            return true
        case Qt.Key_C:
            if (!alt)
                return false
            c.toggleBlock(RichTextController.CodeBlock)
            return true
        case Qt.Key_7: case Qt.Key_Ampersand: c.toggleBlock(RichTextController.NumberedList); return true
        case Qt.Key_8: case Qt.Key_Asterisk: c.toggleBlock(RichTextController.BulletList); return true
        case Qt.Key_9: case Qt.Key_ParenLeft: c.toggleBlock(RichTextController.Quote); return true
        }
        return false
    }

    function handle(event) {
        const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        if (keys.mentionOpen && handleMention(event)) {
            event.accepted = true
            return
        }
        if (isEnter(event.key)) {
            event.accepted = true
            if (shift) {
                keys.edit.cursorPosition = keys.controller.insertLineBreak()
                Qt.callLater(() => keys.flick.ensureVisible(keys.edit.cursorRectangle))
            } else {
                keys.editor.submitted(keys.controller.markdown)
            }
            return
        }
        if (event.key === Qt.Key_Escape) {
            keys.editor.cancelled()
            return
        }
        if (event.key === Qt.Key_Backspace && !ctrl && keys.controller.backspaceAtBlockStart()) {
            event.accepted = true
            return
        }
        if (ctrl) {
            event.accepted = handleShortcut(event)
            return
        }
        if ((event.modifiers & (Qt.AltModifier | Qt.MetaModifier)) === 0 && event.text.length > 0
                && event.text.charCodeAt(0) >= 32 && event.text.charCodeAt(0) !== 127) {
            keys.edit.cursorPosition = keys.controller.typeText(event.text)
            event.accepted = true
        }
    }
}
