pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Emoji

// The emoji picker: a search over the emoji names, one tab per category (the frequently used
// emoji first, when there are any) and a grid that creates only its visible cells. A choice is
// remembered for the frequently used tab and reported through `picked`; the owner closes the
// popup it sits in. Each time it is shown it starts over from an empty search.
Rectangle {
    id: picker
    signal picked(string emoji)

    implicitWidth: 300
    implicitHeight: 340
    color: Style.panel
    radius: Style.radius
    border.width: 1
    border.color: Style.border

    readonly property bool searching: search.text.trim() !== ""

    function choose(emoji) {
        if (emoji === "")
            return
        emojiModel.recordPick(emoji)
        picker.picked(emoji)
    }
    function reset() {
        search.text = ""
        emojiModel.reload()
        grid.positionViewAtBeginning()
        search.focusInput()
    }
    onVisibleChanged: if (visible) reset()
    Component.onCompleted: search.focusInput()

    EmojiGridModel {
        id: emojiModel
        objectName: "emojiGridModel"
        core: App.core
        query: search.text
    }

    EmojiSearchField {
        id: search
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        onAccepted: picker.choose(emojiModel.emojiAt(0))
        onDown: grid.forceActiveFocus()
    }

    Row {
        id: tabs
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.margins: 8
        anchors.topMargin: 6
        Repeater {
            model: emojiModel.categoryNames
            delegate: AbstractButton {
                id: tab
                required property int index
                required property string modelData
                readonly property bool current: !picker.searching && emojiModel.category === index
                visible: index !== 0 || emojiModel.frequentCount > 0
                width: Math.floor(tabs.width / (emojiModel.frequentCount > 0 ? 10 : 9))
                height: 30
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                ToolTip.visible: hovered
                ToolTip.delay: 350
                ToolTip.text: modelData // a category of our catalogue
                onClicked: {
                    search.text = ""
                    emojiModel.category = index
                    grid.positionViewAtBeginning()
                }
                background: Rectangle {
                    radius: 6
                    color: tab.hovered ? Style.hover : "transparent"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width - 8
                        height: 2
                        radius: 1
                        color: Style.accent
                        visible: tab.current
                    }
                }
                contentItem: EmojiGlyph {
                    emoji: emojiModel.categoryIcons[tab.index] || ""
                    size: 17
                    opacity: tab.current || tab.hovered ? 1 : 0.65
                }
            }
        }
    }

    Text {
        id: heading
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: tabs.bottom
        anchors.leftMargin: 12
        anchors.topMargin: 6
        text: picker.searching ? qsTr("Search results") : (emojiModel.categoryNames[emojiModel.category] || "")
        color: Style.mutedText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }

    GridView {
        id: grid
        objectName: "emojiGrid"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        anchors.margins: 8
        anchors.topMargin: 4
        clip: true
        model: emojiModel
        cellWidth: Math.floor(width / 8)
        cellHeight: 36
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        activeFocusOnTab: true
        ScrollBar.vertical: ScrollBar {}
        Keys.onReturnPressed: picker.choose(emojiModel.emojiAt(currentIndex))
        Keys.onSpacePressed: picker.choose(emojiModel.emojiAt(currentIndex))

        delegate: AbstractButton {
            id: cell
            required property int index
            required property string emoji
            required property string name
            width: grid.cellWidth
            height: grid.cellHeight
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.Button
            Accessible.name: name !== "" ? name : emoji
            ToolTip.visible: hovered && name !== ""
            ToolTip.delay: 600
            ToolTip.text: name // the catalogue's name for the emoji
            onClicked: picker.choose(emoji)
            background: Rectangle {
                radius: 6
                color: cell.hovered || (grid.activeFocus && grid.currentIndex === cell.index) ? Style.hover : "transparent"
            }
            contentItem: EmojiGlyph {
                emoji: cell.emoji
                size: 22
            }
        }

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: grid.count === 0
            text: picker.searching ? qsTr("No emoji found") : ""
            color: Style.mutedText
            font.pixelSize: 13
        }
    }
}
