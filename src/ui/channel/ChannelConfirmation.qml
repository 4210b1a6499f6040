import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// A destructive question about the channel ("Cancel" or the action). The action runs the
// endpoint; either way the dialog closes with a toast, and success leaves for "/chat".
Dialog {
    id: dialog
    property string text
    property string confirmText
    property string endpoint
    property var args: ({})
    property string successText
    property string failureText

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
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

    Mutation {
        id: action
        endpoint: dialog.endpoint
        onFinished: result => {
            dialog.close()
            if (result.ok) {
                App.toasts.success(dialog.successText)
                App.router.push("/chat")
            } else {
                App.toasts.error(dialog.failureText)
            }
        }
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
            ConfirmButton {
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            ConfirmButton {
                text: dialog.confirmText
                destructive: true
                enabled: !action.isLoading
                onClicked: action.trigger(dialog.args)
            }
        }
    }

    component ConfirmButton: AbstractButton {
        id: button
        property bool destructive: false
        hoverEnabled: true
        padding: 8
        leftPadding: 14
        rightPadding: 14
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: Rectangle {
            radius: 8
            color: button.destructive ? Style.danger : (button.hovered ? Style.hover : "transparent")
            border.color: button.destructive ? Style.danger : Style.border
            opacity: button.enabled ? 1 : 0.5
        }
        contentItem: Text {
            textFormat: Text.PlainText
            text: button.text
            color: button.destructive ? "white" : Style.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
