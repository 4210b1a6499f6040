import QtQuick
import Vantu.Shell
import Vantu.Components
import QtQuick.Controls
import QtQuick.Layouts

// The window's own title bar: a drag region with the product mark, and the three window buttons.
Rectangle {
    id: bar
    property bool maximized: false
    // Message search opens from here once signed in with an organisation.
    signal searchRequested()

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
                sourceSize.width: 18
                sourceSize.height: 18
                width: 18
                height: 18
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Vantu")
                color: Style.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            AbstractButton {
                id: search
                anchors.centerIn: parent
                width: Math.min(parent.width - 24, 480)
                height: 26
                visible: App.auth.isAuthenticated && App.workspace.activeOrgId !== ""
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Search messages…")
                onClicked: bar.searchRequested()
                background: Rectangle {
                    radius: 7
                    color: search.hovered ? Style.hover : Style.raised
                    border.color: Style.border
                }
                contentItem: Text {
                    text: "\u2315  Search messages…"
                    color: Style.mutedText
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignRight
            WindowButton {
                text: qsTr("Minimize")
                glyph: "\u2013"
                onClicked: App.desktop.minimize()
            }
            WindowButton {
                text: bar.maximized ? qsTr("Restore") : qsTr("Maximize")
                glyph: bar.maximized ? "\u2750" : "\u25a1"
                onClicked: App.desktop.toggleMaximize()
            }
            WindowButton {
                text: qsTr("Close")
                glyph: "\u2715"
                destructive: true
                onClicked: App.desktop.requestClose()
            }
        }
    }
}
