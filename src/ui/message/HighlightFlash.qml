import QtQuick
import Vantu.Components

// The flash of a row the list jumps to: a primary tint with a 2-pixel bar on the left, held for
// the first 30 % of 2.4 seconds, then fading out. It plays whenever `active` turns true.
Item {
    id: flash
    property bool active: false
    readonly property int duration: 2400
    opacity: 0
    onActiveChanged: if (active) animation.restart()
    Component.onCompleted: if (active) animation.restart()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.39, 0.4, 0.95, 0.16)
    }
    Rectangle {
        width: 2
        height: parent.height
        color: Style.accent
    }
    SequentialAnimation {
        id: animation
        PropertyAction { target: flash; property: "opacity"; value: 1 }
        PauseAnimation { duration: flash.duration * 0.3 }
        NumberAnimation { target: flash; property: "opacity"; to: 0; duration: flash.duration * 0.7 }
    }
}
