import QtQuick
import QtQuick.Controls
import Vantu.Components

// The confirmation before a message is deleted for everyone. It stays open while the request
// runs and closes when it settles, whatever the outcome.
Popup {
    id: dialog
    property string text
    property bool busy: false
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    focus: true
    padding: 20
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: Style.panel; border.color: Style.border; radius: 12 }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    contentItem: Column {
        spacing: 12
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Delete message")
        Text {
            text: qsTr("Delete message")
            color: Style.text
            font.pixelSize: 17
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Style.mutedText
            font.pixelSize: 14
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            topPadding: 8
            DialogButton {
                text: qsTr("Cancel")
                enabled: !dialog.busy
                onClicked: dialog.close()
            }
            DialogButton {
                text: qsTr("Delete")
                destructive: true
                enabled: !dialog.busy
                onClicked: dialog.confirmed()
            }
        }
    }
}
