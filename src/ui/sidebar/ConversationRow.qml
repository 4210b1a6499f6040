import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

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
    readonly property bool active: App.router.route === "channel" && App.router.params.channelId === channelId

    implicitHeight: 30
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: direct ? dmLabel.item ? dmLabel.item.text : "" : name
    onClicked: App.router.push("/chat/" + channelId)

    background: Rectangle {
        radius: 6
        color: row.active ? Style.hover : (row.hovered ? Qt.rgba(Style.hover.r, Style.hover.g, Style.hover.b, 0.6) : "transparent")
    }
    contentItem: RowLayout {
        spacing: 8
        Item {
            Layout.leftMargin: 8
            Layout.fillWidth: true
            Layout.fillHeight: true
            RowLayout {
                anchors.fill: parent
                spacing: 8
                visible: !row.direct
                ChannelGlyph {
                    iconImage: row.iconImage
                    iconEmoji: row.iconEmoji
                }
                Text {
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    color: row.unread || row.active ? Style.text : Style.mutedText
                    font.pixelSize: 13
                    font.weight: row.unread ? Font.Bold : Font.Normal
                    elide: Text.ElideRight
                }
            }
            Loader {
                id: dmLabel
                anchors.fill: parent
                // Only a shown direct conversation keeps its member query alive.
                active: row.direct
                sourceComponent: DirectMessageLabel {
                    orgId: row.orgId
                    channelId: row.channelId
                    bold: row.unread
                    active: row.active
                }
            }
        }
        Text {
            visible: row.hasDraft
            text: "\u270e"
            color: Style.mutedText
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: "Unsent draft"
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
