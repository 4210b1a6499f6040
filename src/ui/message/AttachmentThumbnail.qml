import QtQuick
import Vantu.Components
import Vantu.Message

// An image attachment scaled down to at most 384 × 256, decoded off the interface thread and kept
// in the image cache. While it loads, and when it cannot be loaded, a box of the same place shows
// the file's name instead.
Item {
    id: thumbnail
    property string source
    property string fileName
    signal activated()

    readonly property bool ready: picture.status === Image.Ready
    implicitWidth: ready ? picture.width : placeholder.width
    implicitHeight: ready ? picture.height : placeholder.height
    Accessible.role: Accessible.Button
    Accessible.name: fileName

    Image {
        id: picture
        source: thumbnail.source
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectFit
        sourceSize.width: MessageRules.thumbnailMaxWidth
        sourceSize.height: MessageRules.thumbnailMaxHeight
        readonly property size fitted: MessageRules.thumbnailSize(Qt.size(implicitWidth, implicitHeight))
        width: fitted.width
        height: fitted.height
        visible: thumbnail.ready
    }
    Rectangle {
        id: placeholder
        visible: !thumbnail.ready
        width: 220
        height: 140
        radius: 8
        color: Style.raised
        border.color: Style.border
        Column {
            anchors.centerIn: parent
            width: parent.width - 24
            spacing: 6
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 18
                visible: picture.status === Image.Loading
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: picture.status !== Image.Loading
                text: "\ud83d\uddbc"
                font.pixelSize: 22
                color: Style.mutedText
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: thumbnail.fileName
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Style.mutedText
                font.pixelSize: 12
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: thumbnail.activated()
    }
}
