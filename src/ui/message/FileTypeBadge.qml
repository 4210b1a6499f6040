import QtQuick
import Vantu.Components

// A file's type as a small coloured tile with a short mark (PDF, ZIP, …).
Rectangle {
    id: badge
    property string mimeType
    property string fileName
    property int size: 28
    readonly property string kind: FileTypeIcon.kind(mimeType, fileName)

    implicitWidth: size
    implicitHeight: size
    radius: 6
    color: FileTypeIcon.colour(kind)
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: FileTypeIcon.mark(badge.kind)
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: Math.max(8, badge.size * (text.length > 3 ? 0.26 : 0.32))
        font.weight: Font.Bold
    }
}
