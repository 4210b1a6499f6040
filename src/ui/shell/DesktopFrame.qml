import QtQuick
import Vantu.Shell
import Vantu.Components
import QtQuick.Layouts

// The title bar above the routed content, which sits in a rounded, bordered panel.
Rectangle {
    id: frame
    default property alias content: panel.data
    property alias titleBar: titleBar
    readonly property bool maximized: App.desktop ? App.desktop.maximized : false
    // A one-pixel edge keeps the frameless window's outline visible; none when maximised.
    readonly property int edge: maximized ? 0 : 1

    color: Style.window
    border.color: Style.border
    border.width: edge

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: frame.edge
        spacing: 0

        TitleBar {
            id: titleBar
            objectName: "titleBar"
            Layout.fillWidth: true
            maximized: frame.maximized
        }

        Rectangle {
            id: panel
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            Layout.bottomMargin: 6
            radius: Style.radius
            color: Style.panel
            border.color: Style.border
            border.width: 1
            clip: true
        }
    }

    // Quits whatever the tray and run-in-background settings are, from anywhere in the window.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: App.desktop.exit(0)
    }
}
