import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Sidebar

// The two companion applications, opened in the system's browser.
ColumnLayout {
    spacing: 2

    component CompanionLink: AbstractButton {
        id: link
        property string label
        property string address
        property Component mark
        Layout.fillWidth: true
        implicitHeight: 28
        hoverEnabled: true
        Accessible.role: Accessible.Link
        Accessible.name: label
        onClicked: App.desktop.openUrl(address)
        background: Rectangle {
            radius: 6
            color: link.hovered ? Style.hover : "transparent"
        }
        contentItem: RowLayout {
            spacing: 8
            Loader {
                Layout.leftMargin: 8
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                sourceComponent: link.mark
            }
            Text {
                textFormat: Text.PlainText
                text: link.label
                color: Style.mutedText
                font.pixelSize: 12
            }
            Text {
                Layout.fillWidth: true
                text: "\u2197"
                color: Style.mutedText
                font.pixelSize: 11
            }
        }
    }

    CompanionLink {
        label: qsTr("Vantu Workspace")
        address: SidebarDisplay.workspaceUrl(App.core)
        mark: Component {
            Image {
                source: "qrc:/icons/vantu-chat-32.png"
                sourceSize.width: 16
                sourceSize.height: 16
            }
        }
    }
    CompanionLink {
        label: qsTr("VantuPeople")
        address: SidebarDisplay.peopleUrl(App.core)
        mark: Component {
            Text {
                text: "\ud83d\udc65"
                font.family: "Noto Color Emoji"
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
