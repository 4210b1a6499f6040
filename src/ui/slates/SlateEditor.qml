pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Slates

// The slate's text in a code editor bound to the shared document: monospace, line numbers,
// the caret's line highlighted, brackets matched and closed, search, other people's carets and
// selections with their names. Undo and redo cover only this editor's own edits.
FocusScope {
    id: editor
    property string orgId
    property string sessionId
    readonly property SlateEditorSession session: slate
    readonly property real lineHeight: edit.lineCount > 0 ? edit.contentHeight / edit.lineCount : metrics.height
    readonly property var bracketPair: {
        edit.length // follows edits as well as the caret (the length is cheap to read, the text is not)
        return slate.bound ? slate.bracketPair(edit.cursorPosition) : []
    }

    SlateEditorSession {
        id: slate
        core: App.core
        orgId: editor.orgId
        sessionId: editor.sessionId
        textDocument: edit.textDocument
        // An opened slate is for writing: the caret goes there once the text is in.
        onBoundChanged: if (bound) edit.forceActiveFocus()
    }
    FontMetrics {
        id: metrics
        font: edit.font
    }

    function publishSelection() {
        const head = edit.cursorPosition
        const anchor = head === edit.selectionStart ? edit.selectionEnd : edit.selectionStart
        slate.setSelection(anchor, head, edit.activeFocus)
    }
    function placeCaret(position) {
        if (position >= 0)
            edit.cursorPosition = position
    }
    function find(backwards) {
        const query = search.query
        search.matchCount = slate.countMatches(query)
        if (query === "")
            return
        const from = backwards ? edit.selectionStart : (edit.selectedText.toLowerCase() === query.toLowerCase()
                                                         ? edit.selectionEnd : edit.selectionStart)
        const at = slate.find(query, from, backwards)
        if (at >= 0)
            edit.select(at, at + query.length)
    }
    function handleKey(event) {
        const control = (event.modifiers & Qt.ControlModifier) !== 0
        if (event.matches(StandardKey.Undo)) {
            placeCaret(slate.undo())
        } else if (event.matches(StandardKey.Redo) || (control && event.key === Qt.Key_Y)) {
            placeCaret(slate.redo())
        } else if (event.matches(StandardKey.Find)) {
            search.open()
        } else if (event.key === Qt.Key_Backspace && !control && edit.selectionStart === edit.selectionEnd
                   && slate.isEmptyPairAt(edit.cursorPosition)) {
            edit.remove(edit.cursorPosition - 1, edit.cursorPosition + 1)
        } else if (event.text.length === 1 && !control && (event.modifiers & Qt.AltModifier) === 0) {
            const aid = slate.typingAid(event.text, edit.selectionStart, edit.selectionEnd)
            if (aid.kind === "step") {
                edit.cursorPosition = aid.caret
            } else if (aid.kind === "pair") {
                const start = edit.selectionStart
                edit.remove(start, edit.selectionEnd)
                edit.insert(start, aid.text)
                edit.cursorPosition = aid.caret
            } else {
                return
            }
        } else {
            return
        }
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Style.panel
    }

    SlateSearchBar {
        id: search
        anchors.top: parent.top
        width: parent.width
        height: visible ? implicitHeight : 0
        onFindRequested: backwards => editor.find(backwards)
        onCloseRequested: {
            visible = false
            edit.forceActiveFocus()
        }
    }

    SlateGutter {
        id: gutter
        anchors.left: parent.left
        anchors.top: search.bottom
        anchors.bottom: parent.bottom
        visible: slate.bound
        flick: flick
        lineCount: edit.lineCount
        lineHeight: editor.lineHeight
        topPadding: edit.topPadding
        currentLine: Math.floor((edit.cursorRectangle.y - edit.topPadding) / editor.lineHeight)
        font: edit.font
    }

    Flickable {
        id: flick
        anchors.left: gutter.right
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.bottom: parent.bottom
        visible: slate.bound
        clip: true
        contentWidth: Math.max(edit.implicitWidth, width)
        contentHeight: Math.max(edit.implicitHeight, height)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ScrollBar.horizontal: ScrollBar {}

        // Keeps the caret in view as it moves.
        function follow(r) {
            if (r.y < contentY)
                contentY = r.y
            else if (r.y + r.height > contentY + height)
                contentY = r.y + r.height - height
            if (r.x < contentX)
                contentX = Math.max(0, r.x - 24)
            else if (r.x + r.width > contentX + width)
                contentX = r.x + r.width - width + 24
        }

        Rectangle {
            visible: edit.activeFocus || edit.selectionStart === edit.selectionEnd
            y: edit.cursorRectangle.y
            width: flick.contentWidth
            height: edit.cursorRectangle.height
            color: Style.dark ? "#1a1e28" : "#f1f3f7"
        }
        Repeater {
            model: editor.bracketPair
            delegate: Rectangle {
                required property int modelData
                readonly property rect at: edit.positionToRectangle(modelData)
                readonly property rect next: edit.positionToRectangle(modelData + 1)
                x: at.x
                y: at.y
                width: Math.max(2, next.y === at.y ? next.x - at.x : metrics.averageCharacterWidth)
                height: at.height
                radius: 2
                color: "transparent"
                border.color: Style.accent
            }
        }
        Repeater {
            model: slate.remoteCursors
            // Another client's selection (tinted) and caret (a bar with the name above it).
            delegate: Item {
                id: remote
                z: 2 // over the text: the tints are see-through, the carets and names must show
                required property string name
                required property color color
                required property color colorLight
                required property int anchor
                required property int head
                readonly property int from: Math.min(anchor, head)
                readonly property int to: Math.max(anchor, head)
                // Re-read when the layout moves lines as well as when the positions change.
                readonly property rect fromRect: { edit.contentHeight; edit.contentWidth; return edit.positionToRectangle(from) }
                readonly property rect toRect: { edit.contentHeight; edit.contentWidth; return edit.positionToRectangle(to) }
                readonly property rect headRect: head === from ? fromRect : toRect
                readonly property bool oneLine: fromRect.y === toRect.y

                Rectangle {
                    visible: remote.from !== remote.to
                    x: remote.fromRect.x
                    y: remote.fromRect.y
                    width: remote.oneLine ? remote.toRect.x - remote.fromRect.x : flick.contentWidth - remote.fromRect.x
                    height: remote.fromRect.height
                    color: remote.colorLight
                }
                Rectangle {
                    visible: remote.from !== remote.to && !remote.oneLine
                    x: edit.leftPadding
                    y: remote.fromRect.y + remote.fromRect.height
                    width: flick.contentWidth - edit.leftPadding
                    height: Math.max(0, remote.toRect.y - y)
                    color: remote.colorLight
                }
                Rectangle {
                    visible: remote.from !== remote.to && !remote.oneLine
                    x: edit.leftPadding
                    y: remote.toRect.y
                    width: remote.toRect.x - edit.leftPadding
                    height: remote.toRect.height
                    color: remote.colorLight
                }
                Rectangle {
                    x: remote.headRect.x - 1
                    y: remote.headRect.y
                    width: 2
                    height: remote.headRect.height
                    color: remote.color
                }
                Rectangle {
                    x: remote.headRect.x - 1
                    // Above the caret, or below it on the first line.
                    y: remote.headRect.y >= height ? remote.headRect.y - height : remote.headRect.y + remote.headRect.height
                    z: 1
                    width: label.implicitWidth + 8
                    height: label.implicitHeight + 2
                    radius: 3
                    color: remote.color
                    Text {
                        id: label
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: remote.name
                        color: "white"
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        TextEdit {
            id: edit
            objectName: "slateText"
            width: flick.contentWidth
            // The whole area takes clicks, not only the lines written so far.
            height: Math.max(implicitHeight, flick.height)
            padding: 8
            leftPadding: 10
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.NoWrap
            font.family: "monospace"
            font.pixelSize: 13
            color: Style.text
            selectionColor: Qt.rgba(0.39, 0.4, 0.95, 0.35)
            selectedTextColor: Style.text
            selectByMouse: true
            persistentSelection: true
            focus: true
            tabStopDistance: 4 * metrics.averageCharacterWidth
            Accessible.name: qsTr("Slate text")
            Keys.onPressed: event => editor.handleKey(event)
            onCursorRectangleChanged: flick.follow(cursorRectangle)
            onCursorPositionChanged: editor.publishSelection()
            onSelectionStartChanged: editor.publishSelection()
            onSelectionEndChanged: editor.publishSelection()
            onActiveFocusChanged: editor.publishSelection()
        }
    }
}
