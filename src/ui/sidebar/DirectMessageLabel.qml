import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Sidebar
import Vantu.Emoji

// Whom a direct conversation is with: the others' first names (or "Ada (you)" with oneself), the
// one person's avatar with presence, or a disc with the number of others, and the one person's
// status emoji with its text as the hover title.
RowLayout {
    id: label
    property DirectConversation people
    property bool bold: false
    property bool active: false

    readonly property var person: people ? people.person : ({})
    readonly property bool onePerson: !!person.userId
    readonly property var statuses: App.presence ? App.presence.statuses : ({})
    readonly property var status: onePerson ? (statuses[person.userId] || null) : null
    readonly property string statusEmoji: status && typeof status.emoji === "string" ? status.emoji : ""
    readonly property string statusText: status && typeof status.text === "string" ? status.text : ""

    spacing: 8

    Item {
        implicitWidth: 20
        implicitHeight: 20
        UserAvatar {
            visible: label.onePerson
            size: "xs"
            name: label.person.name || "?"
            imageUrl: EmojiDisplay.mediaUrl(App.core, label.person.image || "")
            userId: label.person.userId || ""
            showPresence: true
            onlineUserIds: App.presence ? App.presence.onlineUserIds : []
        }
        Rectangle {
            visible: !label.onePerson && label.people !== null && label.people.othersCount > 1
            anchors.fill: parent
            radius: width / 2
            color: Style.border
            Text {
                anchors.centerIn: parent
                text: label.people ? String(label.people.othersCount) : ""
                color: Style.text
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
    }
    Text {
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        text: label.people ? label.people.text : ""
        textFormat: Text.PlainText
        color: label.bold || label.active ? Style.text : Style.mutedText
        font.pixelSize: 13
        font.weight: label.bold ? Font.Bold : Font.Normal
        elide: Text.ElideRight
    }
    EmojiGlyph {
        visible: label.statusEmoji !== ""
        emoji: label.statusEmoji
        size: 14
        HoverHandler { id: statusHover }
        ToolTip.visible: statusHover.hovered && label.statusText !== ""
        ToolTip.delay: 350
        ToolTip.text: label.statusText
    }
    Item { Layout.fillWidth: true }
}
