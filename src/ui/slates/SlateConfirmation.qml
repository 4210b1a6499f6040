import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// A destructive question ("Cancel" or the action); the owner runs the action and closes it.
Dialog {
    id: dialog
    property string text
    property string confirmText
    property bool busy: false
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 48 : 440)
    modal: true
    padding: 20
    background: Rectangle {
        radius: Style.radius
        color: Style.raised
        border.color: Style.border
    }
    header: Text {
        textFormat: Text.PlainText
        padding: 20
        bottomPadding: 0
        text: dialog.title
        color: Style.text
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 20
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: dialog.text
            color: Style.mutedText
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            DialogChoice {
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            DialogChoice {
                text: dialog.confirmText
                destructive: true
                enabled: !dialog.busy
                onClicked: dialog.confirmed()
            }
        }
    }

    component DialogChoice: AbstractButton {
        id: choice
        property bool destructive: false
        hoverEnabled: true
        padding: 8
        leftPadding: 14
        rightPadding: 14
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: Rectangle {
            radius: 8
            color: choice.destructive ? Style.danger : (choice.hovered ? Style.hover : "transparent")
            border.color: choice.destructive ? Style.danger : Style.border
            opacity: choice.enabled ? 1 : 0.5
        }
        contentItem: Text {
            textFormat: Text.PlainText
            text: choice.text
            color: choice.destructive ? "white" : Style.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
