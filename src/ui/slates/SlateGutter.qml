pragma ComponentBehavior: Bound
import QtQuick
import Vantu.Components

// Line numbers beside the editor: only the lines in view are drawn, so a long slate costs no
// more than a short one.
Rectangle {
    id: gutter
    required property Flickable flick
    property int lineCount: 1
    property real lineHeight: 16
    property real topPadding: 0
    property int currentLine: 0
    property font font

    readonly property int first: Math.max(0, Math.floor((flick.contentY - topPadding) / lineHeight))
    readonly property int shown: Math.max(0, Math.min(Math.ceil(height / lineHeight) + 2, lineCount - first))

    implicitWidth: metrics.advanceWidth(String(Math.max(lineCount, 99))) + 24
    color: Style.panel
    clip: true

    FontMetrics {
        id: metrics
        font: gutter.font
    }
    Repeater {
        model: gutter.shown
        delegate: Text {
            required property int index
            readonly property int line: gutter.first + index
            textFormat: Text.PlainText
            x: 0
            width: gutter.width - 12
            y: gutter.topPadding + line * gutter.lineHeight - gutter.flick.contentY
            height: gutter.lineHeight
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: line + 1
            font: gutter.font
            color: line === gutter.currentLine ? Style.text : Style.mutedText
        }
    }
    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Style.border
    }
}
