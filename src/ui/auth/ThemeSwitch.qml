import QtQuick
import QtQuick.Controls
import Vantu.Components

// The theme toggle: a ghost icon button showing a moon on the light theme and a sun otherwise.
AbstractButton {
    id: toggle
    readonly property bool dark: App.view ? App.view.dark : true

    implicitWidth: Style.rem * 2.25
    implicitHeight: Style.rem * 2.25
    hoverEnabled: true
    text: dark ? qsTr("Switch to light mode") : qsTr("Switch to dark mode")
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: toggle.clicked()
    onClicked: if (App.view) App.view.toggleTheme()

    background: Rectangle {
        radius: Style.radius
        color: toggle.hovered ? Style.hover : "transparent"
    }
    contentItem: Text {
        textFormat: Text.PlainText
        text: toggle.dark ? "\u2600" : "\u263E"
        color: Style.text
        font.pixelSize: Style.rem * 1.15
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
