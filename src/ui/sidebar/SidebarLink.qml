import QtQuick
import QtQuick.Controls
import Vantu.Components

// A quiet text entry below a section: "Browse all channels", "Invite people".
AbstractButton {
    id: link
    property string glyph
    property string label
    implicitHeight: 28
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    background: Rectangle {
        radius: 6
        color: link.hovered ? Style.hover : "transparent"
    }
    contentItem: Row {
        leftPadding: 8
        spacing: 8
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            text: link.glyph
            color: Style.mutedText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: link.label
            color: Style.mutedText
            font.pixelSize: 13
        }
    }
}
