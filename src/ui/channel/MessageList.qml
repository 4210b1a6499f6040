pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Channel
import Vantu.Components

// The conversation's messages, oldest at the top and pushed to the bottom while they are fewer
// than fit. Opens at the "New messages" divider or the bottom, follows new messages only near the
// bottom (or for one's own), jumps to and flashes a highlighted message, and loads older pages
// as the top comes near, keeping the message on screen where it was.
Item {
    id: root
    required property ChannelConversation conversation
    property string orgId
    property string highlightId
    signal profileRequested(string userId)

    readonly property MessageListModel rows: conversation.rows

    MessagePlaceholders {
        width: parent.width
        anchors.bottom: parent.bottom
        visible: !root.conversation.hasMessages
    }

    ListView {
        id: list
        anchors.fill: parent
        visible: root.conversation.hasMessages
        model: root.rows
        clip: true
        cacheBuffer: 800
        boundsBehavior: Flickable.StopAtBounds
        bottomMargin: 12
        ScrollBar.vertical: ScrollBar {}

        property bool firstDataHandled: false
        property bool hadData: false
        property bool positioning: false
        // Set by a scroll to the end and kept until the view is moved otherwise: rows below settle
        // their height after the scroll (text layout, images), and the end must follow them.
        property bool pinnedToEnd: false
        property real pinnedY: 0
        // Measured when the view moves or resizes, not when content grows, so a message that
        // arrives is judged by where the reader was.
        property real distanceFromBottom: 0
        property string flashId: ""
        property string shownHighlight: ""
        // The older page asked for while this was the oldest message.
        property string olderRequestedFor: ""
        // The first message on screen and its distance from the top, kept while a page loads.
        property var anchorRow: null

        delegate: MessageListRow {
            width: ListView.view.width
            conversation: root.conversation
            flashId: list.flashId
            onProfileRequested: userId => root.profileRequested(userId)
        }

        function measure() {
            distanceFromBottom = Math.max(0, distanceFromEnd())
        }

        function evaluateScroll() {
            const highlightRow = root.rows.rowOfMessage(root.highlightId)
            const action = root.conversation.scrollAfterChange(firstDataHandled, highlightRow >= 0, true,
                                                               distanceFromBottom)
            if (action === ChannelConversation.ScrollToDivider)
                jump(() => positionViewAtIndex(root.rows.dividerRow, ListView.Center))
            else if (action === ChannelConversation.ScrollToEnd)
                scrollToEnd()
            if (root.conversation.hasMessages)
                firstDataHandled = true
            showHighlight()
            checkSentinel()
        }

        // A scroll of our own: the content growing meanwhile is not a reason to follow the end.
        function jump(move) {
            pinnedToEnd = false
            positioning = true
            move()
            positioning = false
            measure()
        }

        // The end of the list at the bottom, its margin included.
        function scrollToEnd() {
            jump(() => {
                positionViewAtEnd()
                contentY = Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
            })
            pinnedToEnd = true
            pinnedY = contentY
        }

        function showHighlight() {
            const row = root.rows.rowOfMessage(root.highlightId)
            if (row < 0 || root.highlightId === shownHighlight)
                return
            shownHighlight = root.highlightId
            jump(() => positionViewAtIndex(row, ListView.Center))
            flashId = root.highlightId
            flashEnd.restart()
        }

        function checkSentinel() {
            // While older history exists the sentinel is the first row.
            const sentinel = root.conversation.hasReachedStart ? null : itemAtIndex(0)
            const seen = sentinel !== null && sentinel.y + sentinel.height >= contentY - root.conversation.olderPageMargin
                         && sentinel.y <= contentY + height
            if (!seen) {
                olderRequestedFor = ""
                return
            }
            const oldest = root.rows.oldestMessageId
            if (!firstDataHandled || oldest === "" || oldest === olderRequestedFor)
                return
            const remembered = firstMessageOnScreen()
            if (root.conversation.loadOlder()) {
                olderRequestedFor = oldest
                anchorRow = remembered
            }
        }

        function firstMessageOnScreen() {
            for (let row = Math.max(0, indexAt(width / 2, contentY + 1)); row < count; ++row) {
                const item = itemAtIndex(row)
                if (item === null)
                    break
                if (item.kind === MessageListModel.Message)
                    return { key: item.key, offset: item.y - contentY }
            }
            return null
        }

        function restoreAnchor() {
            const remembered = anchorRow
            if (remembered === null)
                return
            jump(() => {
                forceLayout()
                const row = root.rows.rowOfKey(remembered.key)
                // Rows that arrived right above it may have pushed it out of the drawn range.
                if (row >= 0 && itemAtIndex(row) === null)
                    positionViewAtIndex(row, ListView.Beginning)
                const item = itemAtIndex(row)
                if (item !== null)
                    contentY = item.y - remembered.offset
            })
            anchorRow = null
        }

        // Pushes short content to the bottom. Set here rather than bound: the view's content
        // height is re-estimated whenever its margins change.
        function pushContentDown() {
            const margin = Math.max(0, height - contentHeight - bottomMargin)
            if (Math.abs(margin - topMargin) >= 1)
                topMargin = margin
        }

        // Any move up that is not ours (drag, wheel, scroll bar, keys) lets go of the end.
        function releasePin() {
            if (pinnedToEnd && !positioning && contentY < pinnedY - 0.5)
                pinnedToEnd = false
        }

        function followPinnedEnd() {
            if (pinnedToEnd && !positioning && distanceFromEnd() >= 0.5)
                scrollToEnd()
        }

        function distanceFromEnd() {
            return originY + contentHeight + bottomMargin - contentY - height
        }

        onContentYChanged: {
            releasePin()
            measure()
            checkSentinel()
        }
        onHeightChanged: {
            pushContentDown()
            if (pinnedToEnd)
                followLater.restart()
            measure()
        }
        onContentHeightChanged: {
            pushContentDown()
            if (pinnedToEnd)
                followLater.restart()
            checkSentinel()
        }

        // Follows the end once the current change is laid out; several changes make one move.
        Timer {
            id: followLater
            interval: 0
            onTriggered: list.followPinnedEnd()
        }
        Timer {
            id: flashEnd
            interval: root.conversation.highlightFlashMs
            onTriggered: list.flashId = ""
        }
    }

    Connections {
        target: root.rows
        function onNewestMessageChanged() { scrollLater.restart() }
        function onLastPendingChanged() { scrollLater.restart() }
        function onOldestMessageChanged() { list.restoreAnchor() }
    }
    Connections {
        target: root.conversation
        // Only the arrival of data counts here; a fetch starting or ending never moves the view.
        function onListStateChanged() {
            if (root.conversation.hasMessages !== list.hadData) {
                list.hadData = root.conversation.hasMessages
                scrollLater.restart()
            } else {
                sentinelLater.restart()
            }
        }
    }
    // The conversation's operations report here, once each, whatever became of the rows that asked.
    Connections {
        target: root.conversation
        function onNotice(kind, text) {
            if (kind === ChannelConversation.Success)
                App.toasts.success(text)
            else
                App.toasts.error(text)
        }
    }
    onHighlightIdChanged: list.showHighlight()
    Component.onCompleted: scrollLater.restart()

    // Evaluated once the rows of a change are all in and laid out.
    Timer {
        id: scrollLater
        interval: 0
        onTriggered: list.evaluateScroll()
    }
    Timer {
        id: sentinelLater
        interval: 0
        onTriggered: list.checkSentinel()
    }
}
