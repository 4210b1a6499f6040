import QtQuick
import Vantu.Components

// The left column of the workspace: which organisation this is. The conversation lists live here.
Rectangle {
    id: column
    // The organisation record; empty while none is chosen.
    property var organization: ({})
    color: Style.raised
    radius: Style.radius

    Row {
        x: 14
        y: 14
        spacing: 10
        OrgAvatar {
            name: column.organization.name || ""
            imageUrl: column.organization.image || ""
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: column.organization.name || ""
            textFormat: Text.PlainText
            color: Style.text
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            width: column.width - 70
        }
    }
}
