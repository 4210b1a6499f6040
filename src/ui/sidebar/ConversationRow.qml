import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Sidebar
import Vantu.Emoji

// One conversation of the sidebar: its icon and name (or, for a direct conversation, whom it is
// with), a pencil while a draft waits, and the unread pill. Bold while anything is unread.
AbstractButton {
    id: row
    property string orgId
    property string channelId
    property string name
    property bool direct: false
    property string iconImage
    property string iconEmoji
    property bool unread: false
    property string pill
    property bool hasDraft: false
    readonly property bool active: App.router.path === "/chat/" + channelId

    implicitHeight: 30
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: direct ? people.text : name
    onClicked: App.router.push("/chat/" + channelId)

    // Only a shown direct conversation keeps its member query alive.
    DirectConversation {
        id: people
        orgId: row.orgId
        channelId: row.direct ? row.channelId : ""
        me: App.auth.user
    }

    background: Rectangle {
        radius: 6
        color: row.active ? Style.hover : (row.hovered ? Qt.rgba(Style.hover.r, Style.hover.g, Style.hover.b, 0.6) : "transparent")
    }
    contentItem: RowLayout {
        spacing: 8
        ChannelIcon {
            Layout.leftMargin: 8
            visible: !row.direct
            size: 16
            channel: ({ icon_image: row.iconImage, icon_emoji: row.iconEmoji })
        }
        Text {
            Layout.fillWidth: true
            visible: !row.direct
            text: row.name
            textFormat: Text.PlainText
            color: row.unread || row.active ? Style.text : Style.mutedText
            font.pixelSize: 13
            font.weight: row.unread ? Font.Bold : Font.Normal
            elide: Text.ElideRight
        }
        DirectMessageLabel {
            Layout.leftMargin: 8
            Layout.fillWidth: true
            visible: row.direct
            people: people
            bold: row.unread
            active: row.active
        }
        Text {
            visible: row.hasDraft
            text: "\u270e"
            color: Style.mutedText
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Unsent draft")
        }
        CountPill {
            Layout.rightMargin: 8
            visible: row.pill !== ""
            text: row.pill
        }
        Item {
            visible: row.pill === ""
            Layout.preferredWidth: 0
            Layout.rightMargin: 8
        }
    }
}
