import QtQuick
import QtQuick.Controls
import Vantu.Components

// A row of the sidebar's menus in the window's colours; an organisation's row leads with its
// avatar.
MenuItem {
    id: item
    property bool showsAvatar: false
    property string avatarImage
    implicitHeight: visible ? 32 : 0
    contentItem: Row {
        leftPadding: 4
        spacing: 8
        OrgAvatar {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.showsAvatar
            size: 20
            name: item.text
            imageUrl: item.avatarImage
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: item.availableWidth - x - 4
            text: item.text
            color: item.enabled ? Style.text : Style.mutedText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    background: Rectangle {
        radius: 6
        color: item.highlighted && item.enabled ? Style.hover : "transparent"
    }
}
