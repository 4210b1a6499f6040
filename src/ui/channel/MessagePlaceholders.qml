pragma ComponentBehavior: Bound
import QtQuick
import Vantu.Components

// What the list shows while its first messages load: eight rows of grey shapes.
Column {
    id: placeholders
    // Widths of the text bars, in turn, as shares of the row.
    readonly property var barWidths: [0.62, 0.40, 0.78, 0.34, 0.55, 0.70, 0.45, 0.60, 0.50]
    padding: 16
    spacing: 18
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Loading")

    Repeater {
        model: 8
        Row {
            id: placeholder
            required property int index
            // Every third row has a second text bar; the bars take the widths in turn.
            readonly property bool twoLines: index % 3 === 2
            readonly property int firstBar: index + Math.floor(index / 3)
            readonly property real textWidth: placeholders.width - 32 - 48
            spacing: 12
            Rectangle {
                width: 36
                height: 36
                radius: 18
                color: Style.hover
            }
            Column {
                spacing: 8
                Row {
                    spacing: 8
                    Rectangle { width: 96; height: 10; radius: 4; color: Style.hover }
                    Rectangle { width: 40; height: 10; radius: 4; color: Style.hover; opacity: 0.6 }
                }
                Rectangle {
                    width: placeholder.textWidth * placeholders.barWidths[placeholder.firstBar % 9]
                    height: 10
                    radius: 4
                    color: Style.hover
                }
                Rectangle {
                    visible: placeholder.twoLines
                    width: placeholder.textWidth * placeholders.barWidths[(placeholder.firstBar + 1) % 9]
                    height: 10
                    radius: 4
                    color: Style.hover
                }
            }
        }
    }
}
