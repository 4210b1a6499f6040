import QtQuick
import QtQuick.Window
import Vantu.Shell
import Vantu.Components

// The one main window: frameless, drawn entirely by the interface.
Window {
    id: window
    title: qsTr("Vantu Chat")
    width: 1280
    height: 832
    minimumWidth: 900
    minimumHeight: 600
    flags: Qt.Window | Qt.FramelessWindowHint
    color: Style.window
    visible: true

    Binding { target: Style; property: "dark"; value: App.view.dark }
    Binding { target: Style; property: "zoom"; value: App.view.zoom }

    // Zoom keys work everywhere, also while typing; only with Ctrl or Meta held.
    Shortcut { sequences: ["Ctrl+=", "Ctrl++", "Meta+=", "Meta++"]; context: Qt.ApplicationShortcut; onActivated: App.view.zoomIn() }
    Shortcut { sequences: ["Ctrl+-", "Meta+-"]; context: Qt.ApplicationShortcut; onActivated: App.view.zoomOut() }
    Shortcut { sequences: ["Ctrl+0", "Meta+0"]; context: Qt.ApplicationShortcut; onActivated: App.view.resetZoom() }

    DesktopFrame {
        anchors.fill: parent
        BootstrapGate {
            anchors.fill: parent
            RouteView { anchors.fill: parent }
        }
    }

    Toasts {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        host: App.toasts
    }
}
