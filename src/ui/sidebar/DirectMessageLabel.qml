import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Sidebar
import Vantu.Emoji

// Whom a direct conversation is with: the others' first names (or "Ada (you)" with oneself), the
// one person's avatar with presence, or a disc with the number of others, and the one person's
// status emoji with its text as the hover title.
Item {
    id: label
    property DirectConversation people
    property bool bold: false
    property bool active: false

    readonly property var person: people ? people.person : ({})
    readonly property bool onePerson: !!person.userId
    readonly property var statuses: App.session ? App.session.presence.statuses : ({})
    readonly property var status: onePerson ? (statuses[person.userId] || null) : null
    readonly property string statusEmoji: status && typeof status.emoji === "string" ? status.emoji : ""
    readonly property string statusText: status && typeof status.text === "string" ? status.text : ""

    implicitHeight: 20

    Row {
        anchors.fill: parent
        spacing: 8

        Item {
            width: 20
            height: 20
            UserAvatar {
                visible: label.onePerson
                size: "xs"
                name: label.person.name || "?"
                imageUrl: label.person.image || ""
                userId: label.person.userId || ""
                showPresence: true
                onlineUserIds: App.session ? App.session.presence.onlineUserIds : []
            }
            Rectangle {
                visible: !label.onePerson && label.people !== null && label.people.othersCount > 1
                anchors.fill: parent
                radius: width / 2
                color: Style.border
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: label.people ? String(label.people.othersCount) : ""
                    color: Style.text
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }
            }
        }
        Text {
            // Its own width, as far as the row allows, so the status emoji follows the name.
            width: Math.min(implicitWidth, Math.max(0, label.width - 28 - (label.statusEmoji !== "" ? 22 : 0)))
            anchors.verticalCenter: parent.verticalCenter
            text: label.people ? label.people.text : ""
            textFormat: Text.PlainText
            color: label.bold || label.active ? Style.text : Style.mutedText
            font.pixelSize: 13
            font.weight: label.bold ? Font.Bold : Font.Normal
            elide: Text.ElideRight
        }
        EmojiGlyph {
            anchors.verticalCenter: parent.verticalCenter
            visible: label.statusEmoji !== ""
            emoji: label.statusEmoji
            size: 14
            HoverHandler { id: statusHover }
            PlainToolTip {
                visible: statusHover.hovered && label.statusText !== ""
                delay: 350
                text: label.statusText
            }
        }
    }
}
