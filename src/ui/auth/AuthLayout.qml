import QtQuick
import Vantu.Components

// The page around every signed-out screen: the screen's content centred on the left, with the
// theme toggle in its corner, and from 1024 px wide a decorative panel on the right.
Rectangle {
    id: layout
    color: Style.panel
    property string eyebrow: qsTr("Realtime messaging for your team")
    default property alias content: column.data
    readonly property bool wide: width >= 1024

    AuthShowcase {
        id: showcase
        objectName: "showcase"
        visible: layout.wide
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: layout.wide ? Math.min(layout.width * 0.46, 720) : 0
        eyebrow: layout.eyebrow
    }

    Item {
        id: main
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: showcase.visible ? showcase.left : parent.right

        Flickable {
            id: scroller
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, column.implicitHeight + Style.rem * 6)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column
                width: Math.min(Style.rem * 25, scroller.width - Style.rem * 3)
                x: (scroller.width - width) / 2
                y: Math.max(Style.rem * 3, (scroller.height - implicitHeight) / 2)
                spacing: Style.rem
            }
        }

        ThemeSwitch {
            objectName: "themeSwitch"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: Style.rem
        }
    }
}
