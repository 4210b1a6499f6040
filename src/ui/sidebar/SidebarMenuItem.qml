import QtQuick
import QtQuick.Controls
import Vantu.Components

// A row of the sidebar's menus in the window's colours, with an optional leading item.
MenuItem {
    id: item
    property Component leading: null
    implicitHeight: visible ? 32 : 0
    contentItem: Row {
        leftPadding: 4
        spacing: 8
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            active: item.leading !== null
            sourceComponent: item.leading
        }
        Text {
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
