import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Emoji

// Whom a direct conversation is with: the others' first names (or "Ada (you)" with oneself), the
// one person's avatar with presence, or a disc with the number of others, and the one person's
// status emoji. Keeps the conversation's member query alive while it is shown.
RowLayout {
    id: label
    property string orgId
    property string channelId
    property bool bold: false
    property bool active: false
    readonly property string text: known ? people.text : ""

    Query {
        id: members
        cache: App.chatApi
        endpoint: "listChannelMembers"
        args: ({ orgId: label.orgId, channelId: label.channelId })
        skip: label.orgId === "" || label.channelId === ""
    }
    readonly property bool known: Array.isArray(members.data)
    readonly property var people: SidebarDisplay.directMessageLabel(known ? members.data : [], App.auth.user || ({}))
    readonly property var statuses: App.presence ? App.presence.statuses : ({})
    readonly property var status: known && people.onePerson ? (statuses[people.userId] || null) : null

    spacing: 8

    Item {
        implicitWidth: 20
        implicitHeight: 20
        UserAvatar {
            visible: label.people.onePerson
            size: "xs"
            name: label.people.name || "?"
            imageUrl: SidebarDisplay.mediaUrl(App.core, label.people.image)
            userId: label.people.userId
            showPresence: true
            onlineUserIds: App.presence ? App.presence.onlineUserIds : []
        }
        Rectangle {
            visible: !label.people.onePerson
            anchors.fill: parent
            radius: width / 2
            color: Style.border
            Text {
                anchors.centerIn: parent
                text: String(label.people.othersCount)
                color: Style.text
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
        }
    }
    Text {
        Layout.fillWidth: label.status === null || !label.status.emoji
        Layout.maximumWidth: implicitWidth
        text: label.text
        textFormat: Text.PlainText
        color: label.bold || label.active ? Style.text : Style.mutedText
        font.pixelSize: 13
        font.weight: label.bold ? Font.Bold : Font.Normal
        elide: Text.ElideRight
    }
    EmojiGlyph {
        id: statusEmoji
        visible: label.status !== null && !!label.status.emoji
        emoji: label.status && label.status.emoji ? label.status.emoji : ""
        size: 14
        HoverHandler { id: statusHover }
        ToolTip.visible: statusHover.hovered && !!label.status && !!label.status.text
        ToolTip.delay: 350
        ToolTip.text: label.status && label.status.text ? label.status.text : ""
    }
    Item { Layout.fillWidth: true }
}
