import QtQuick
import Vantu.Components

// A full row's first line: the author's name (a link to the profile when allowed), the time, and
// the pin mark with "Pinned" on pinned messages.
Row {
    id: line
    property string name
    property string time
    property bool pinned: false
    property bool nameIsLink: true
    signal nameClicked()

    spacing: 8

    Text {
        id: nameText
        text: line.name
        textFormat: Text.PlainText
        color: Style.text
        font.pixelSize: 14
        font.weight: Font.DemiBold
        font.underline: line.nameIsLink && nameArea.containsMouse
        Accessible.role: line.nameIsLink ? Accessible.Button : Accessible.StaticText
        Accessible.name: line.name
        MouseArea {
            id: nameArea
            anchors.fill: parent
            enabled: line.nameIsLink
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: line.nameClicked()
        }
    }
    Text {
        textFormat: Text.PlainText
        anchors.baseline: nameText.baseline
        text: line.time
        color: Style.mutedText
        font.pixelSize: 11
    }
    Row {
        visible: line.pinned
        // A row has no baseline of its own: without this its top would sit on the name's baseline.
        baselineOffset: pinnedWord.y + pinnedWord.baselineOffset
        anchors.baseline: nameText.baseline
        spacing: 3
        Text { text: "\ud83d\udccc"; font.pixelSize: 10; anchors.baseline: pinnedWord.baseline }
        Text {
            id: pinnedWord
            text: qsTr("Pinned")
            color: Style.warning
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
}
