import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Emoji

// The header's title: a named channel's icon and name, or a direct conversation's people with the
// pictured person's avatar. It opens that person's profile, or a named channel's details.
AbstractButton {
    id: title
    property var channel: ({})
    property bool direct: false
    // The member pictured in a direct conversation's title, or null.
    property var person: null
    property string imageUrl
    property var onlineUserIds: []

    enabled: !direct || person !== null
    hoverEnabled: enabled
    padding: 6
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: 8
        color: title.hovered ? Style.hover : "transparent"
    }
    contentItem: RowLayout {
        spacing: 8
        ChannelIcon {
            visible: !title.direct
            channel: title.channel
            size: 16
        }
        UserAvatar {
            visible: title.direct && title.person !== null
            size: "xs"
            name: title.person ? (title.person.full_name || title.person.email || "") : ""
            imageUrl: title.imageUrl
            userId: title.person ? title.person.user_id : ""
            showPresence: true
            onlineUserIds: title.onlineUserIds
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: title.text
            color: Style.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
    }
}
