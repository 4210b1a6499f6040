import QtQuick
import QtQuick.Controls
import Vantu.Components

// One item of the slate menus; destructive items are drawn in the danger colour.
MenuItem {
    id: item
    property bool destructive: false
    implicitHeight: 32
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: 4
        text: item.text
        color: !item.enabled ? Style.mutedText : (item.destructive ? Style.danger : Style.text)
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 6
        color: item.highlighted && item.enabled ? Style.hover : "transparent"
    }
}
