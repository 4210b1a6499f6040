pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Composer

// The files picked for the next message: images as 56-pixel thumbnails, other files as chips
// with their type icon, name and type label; each with its remove button.
Flow {
    id: tray
    required property AttachmentTray model
    signal removeRequested(string localId)

    spacing: 8
    padding: 8

    Repeater {
        model: tray.model
        delegate: Item {
            id: item
            required property string localId
            required property string name
            required property string mimeType
            required property bool isImage
            required property url preview
            required property string typeLabel
            width: isImage ? 56 : chip.implicitWidth
            height: 56

            Image {
                visible: item.isImage
                anchors.fill: parent
                source: item.isImage ? item.preview : ""
                sourceSize.width: 112
                sourceSize.height: 112
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                clip: true
            }
            Rectangle {
                id: chip
                visible: !item.isImage
                anchors.fill: parent
                implicitWidth: Math.min(220, chipRow.implicitWidth + 24)
                radius: 8
                color: Style.raised
                border.color: Style.border
                Row {
                    id: chipRow
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Rectangle {
                        readonly property string kind: FileTypeIcon.kind(item.mimeType, item.name)
                        width: 32
                        height: 32
                        radius: 6
                        color: FileTypeIcon.colour(kind)
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: FileTypeIcon.mark(parent.kind)
                            color: "white"
                            font.pixelSize: 9
                            font.bold: true
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            textFormat: Text.PlainText
                            width: Math.min(implicitWidth, 150)
                            text: item.name
                            color: Style.text
                            elide: Text.ElideMiddle
                            font.pixelSize: 13
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: item.typeLabel
                            color: Style.mutedText
                            font.pixelSize: 11
                        }
                    }
                }
            }
            AbstractButton {
                objectName: "removeAttachment"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: -6
                width: 20
                height: 20
                focusPolicy: Qt.TabFocus
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Remove %1").arg(item.name)
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Remove %1").arg(item.name) // a file the user picked from their own disk
                hoverEnabled: true
                background: Rectangle { radius: 10; color: Style.panel; border.color: Style.border }
                contentItem: Text {
                    text: "\u00d7"
                    color: Style.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: tray.removeRequested(item.localId)
            }
        }
    }
}
