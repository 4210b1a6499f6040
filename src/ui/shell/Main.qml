import QtQuick
import Vantu.Shell
import Vantu.Components
import QtQuick.Window

// The one main window: frameless, drawn entirely by the interface.
Window {
    id: window
    title: "Vantu Chat"
    width: 1280
    height: 832
    minimumWidth: 900
    minimumHeight: 600
    flags: Qt.Window | Qt.FramelessWindowHint
    color: Style.window
    visible: true

    DesktopFrame {
        anchors.fill: parent

        // The routed screens replace this once they exist.
        Column {
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Vantu Chat"
                color: Style.text
                font.pixelSize: 28
                font.weight: Font.DemiBold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: App.router ? App.router.location : ""
                color: Style.mutedText
                font.pixelSize: 14
            }
        }
    }
}
