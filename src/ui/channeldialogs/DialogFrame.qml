import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// The frame the channel dialogs share: a modal panel with its title, an optional description and
// a close button in the corner; the content goes below.
Popup {
    id: frame
    property string title
    property string description
    default property alias content: body.data

    parent: Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 48 : 480)
    height: Math.min(implicitHeight, parent ? parent.height - 64 : implicitHeight)
    padding: 20

    background: Rectangle {
        color: Style.panel
        radius: Style.radius
        border.color: Style.border
    }

    contentItem: frameLayout
    // Made at once rather than deferred, as the dialogs put their content into its body.
    readonly property ColumnLayout frameLayout: ColumnLayout {
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: frame.title
        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: frame.title
                color: Style.text
                font.pixelSize: 17
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            IconButton {
                label: qsTr("Close")
                glyph: "\u2715"
                onClicked: frame.close()
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: -8
            visible: frame.description !== ""
            text: frame.description
            color: Style.mutedText
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 14
        }
    }
}
