import QtQuick
import Vantu.Shell
import Vantu.Components
import QtQuick.Layouts

// The window's own title bar: a drag region with the product mark, and the three window buttons.
Rectangle {
    id: bar
    property bool maximized: false
    // Filled by the workspace once a search dialog exists.
    property Component centre: null

    implicitHeight: Style.titleBarHeight
    color: Style.window

    // Pressing anywhere but the buttons moves the window; a double click toggles maximise.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: App.desktop.startDragging()
        onDoubleClicked: App.desktop.toggleMaximize()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            Layout.leftMargin: 12
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/icons/vantu-chat-32.png"
                sourceSize: Qt.size(18, 18)
                width: 18
                height: 18
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Vantu"
                color: Style.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            Layout.alignment: Qt.AlignHCenter
            sourceComponent: bar.centre
        }

        Row {
            Layout.alignment: Qt.AlignRight
            WindowButton {
                text: "Minimize"
                glyph: "\u2013"
                onClicked: App.desktop.minimize()
            }
            WindowButton {
                text: bar.maximized ? "Restore" : "Maximize"
                glyph: bar.maximized ? "\u2750" : "\u25a1"
                onClicked: App.desktop.toggleMaximize()
            }
            WindowButton {
                text: "Close"
                glyph: "\u2715"
                destructive: true
                onClicked: App.desktop.requestClose()
            }
        }
    }
}
