import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// One navigation link of the sidebar: a glyph, a label, an optional count, and the active state
// while its route is the current one.
AbstractButton {
    id: entry
    property string glyph
    property string label
    property string target
    property bool active: false
    property int badge: 0

    implicitHeight: 30
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: label
    onClicked: App.router.push(target)

    background: Rectangle {
        radius: 6
        color: entry.active ? Style.hover : (entry.hovered ? Qt.rgba(Style.hover.r, Style.hover.g, Style.hover.b, 0.6) : "transparent")
    }
    contentItem: RowLayout {
        spacing: 8
        Text {
            textFormat: Text.PlainText
            Layout.leftMargin: 8
            Layout.preferredWidth: 16
            text: entry.glyph
            color: Style.mutedText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: entry.label
            color: entry.active ? Style.text : Style.mutedText
            font.pixelSize: 13
            font.weight: entry.active ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
        }
        CountPill {
            Layout.rightMargin: 8
            visible: entry.badge > 0
            text: String(entry.badge)
            highlighted: false
        }
    }
}
