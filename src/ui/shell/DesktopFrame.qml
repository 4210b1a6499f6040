import QtQuick
import Vantu.Shell
import Vantu.Components
import QtQuick.Layouts

// The title bar above the routed content, which sits in a rounded, bordered panel.
Rectangle {
    id: frame
    default property alias content: panel.data
    property alias titleBar: titleBar

    color: Style.window

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TitleBar {
            id: titleBar
            Layout.fillWidth: true
            maximized: App.desktop ? App.desktop.maximized : false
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
}
