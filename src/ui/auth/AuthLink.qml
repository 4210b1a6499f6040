import QtQuick
import Vantu.Components

// An inline link of the sign-in pages' footers.
Text {
    id: link
    textFormat: Text.PlainText
    signal activated()

    color: Style.accent
    font.pixelSize: Style.rem * 0.875
    font.weight: Font.DemiBold
    font.underline: area.containsMouse || activeFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.activated()
    Keys.onReturnPressed: activated()
    Keys.onSpacePressed: activated()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
