import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// An organisation member to pick for a new private channel; picked rows are highlighted and checked.
AbstractButton {
    id: row
    property var member: ({})
    property bool picked: false

    hoverEnabled: true
    padding: 6
    Accessible.role: Accessible.CheckBox
    Accessible.name: member.full_name || ""
    Accessible.checked: picked
    background: Rectangle {
        radius: 6
        color: row.picked ? Qt.rgba(Style.accent.r, Style.accent.g, Style.accent.b, 0.15)
                          : (row.hovered ? Style.hover : "transparent")
    }
    contentItem: RowLayout {
        spacing: 10
        UserAvatar {
            size: "sm"
            name: row.member.full_name || ""
            imageUrl: row.member.image || ""
            userId: row.member.user_id || ""
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.member.full_name || ""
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
