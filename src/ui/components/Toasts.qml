pragma ComponentBehavior: Bound
import QtQuick
import Vantu.Components

// The toast stack at the bottom right; each kind has its own mark, loading toasts spin.
ListView {
    id: list
    property var host
    width: 360
    height: contentHeight
    spacing: 8
    interactive: false
    model: host
    verticalLayoutDirection: ListView.BottomToTop
    // The stack sits outside the zoomed window frame, so it follows the zoom itself.
    scale: Style.zoom
    transformOrigin: Item.BottomRight

    delegate: Rectangle {
        id: toast
        required property int toastId
        required property string kind
        required property string text
        required property string description
        required property string action
        width: list.width
        height: Math.max(44, texts.implicitHeight + 20)
        radius: 8
        color: Style.raised
        border.color: Style.border
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text

        Row {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Spinner { anchors.fill: parent; size: 18; visible: toast.kind === "loading" }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: toast.kind !== "loading"
                    text: ({ success: "\u2713", info: "i", warning: "!", error: "\u2715" })[toast.kind] || "i"
                    color: ({ success: Style.success, warning: Style.warning, error: Style.danger })[toast.kind] || Style.accent
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }
            Column {
                id: texts
                width: parent.width - 40 - (toast.action === "" ? 0 : actionButton.width + 10)
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: toast.text
                    textFormat: Text.PlainText
                    color: Style.text
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
                Text {
                    width: parent.width
                    visible: toast.description !== ""
                    text: toast.description
                    textFormat: Text.PlainText
                    color: Style.mutedText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: list.host.dismiss(toast.toastId)
        }
        // Above the dismissing area, so a press runs the action instead.
        Rectangle {
            id: actionButton
            visible: toast.action !== ""
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: actionLabel.implicitWidth + 20
            height: 28
            radius: 6
            color: actionArea.containsMouse ? Qt.darker(Style.accent, 1.1) : Style.accent
            Accessible.role: Accessible.Button
            Accessible.name: toast.action
            Text {
                id: actionLabel
                anchors.centerIn: parent
                text: toast.action
                textFormat: Text.PlainText
                color: Style.accentText
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            MouseArea {
                id: actionArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: list.host.triggerAction(toast.toastId)
            }
        }
    }
}
