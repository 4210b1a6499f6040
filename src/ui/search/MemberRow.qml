import QtQuick
import QtQuick.Layouts
import Vantu.Components

// One person in the new-message dialog: avatar with presence, name, and a check mark when picked.
AbstractButtonRow {
    id: row
    required property string userId
    required property string fullName
    required property string imageUrl
    required property string label
    required property bool picked

    selected: picked
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: picked

    contentItem: RowLayout {
        spacing: 10
        UserAvatar {
            size: "sm"
            name: row.fullName
            imageUrl: row.imageUrl
            userId: row.userId
            showPresence: true
            onlineUserIds: App.session ? App.session.presence.onlineUserIds : []
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.label
            color: Style.text
            font.pixelSize: 13
            elide: Text.ElideRight
        }
        Text {
            visible: row.picked
            text: "\u2713"
            color: Style.accent
            font.pixelSize: 14
        }
    }
}
