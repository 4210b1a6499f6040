pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Message

// A message's attachments: pictures as thumbnails, other files as chips. Clicking one opens the
// viewer on it; on one's own message each offers "Remove attachment" while hovered.
Flow {
    id: attachments
    property var items: []
    property AttachmentLinks links
    property bool removable: false
    signal opened(int index)
    signal removeRequested(string attachmentId)

    spacing: 8

    Repeater {
        model: attachments.items
        delegate: Item {
            id: entry
            required property var modelData
            required property int index
            readonly property bool image: MessageRules.isImage(modelData)
            implicitWidth: loader.implicitWidth
            implicitHeight: loader.implicitHeight
            width: implicitWidth
            height: implicitHeight

            HoverHandler { id: hover }

            Loader {
                id: loader
                sourceComponent: entry.image ? thumbnailComponent : chipComponent
            }
            Component {
                id: thumbnailComponent
                AttachmentThumbnail {
                    source: attachments.links ? attachments.links.url(entry.modelData.url || "") : ""
                    fileName: entry.modelData.filename || ""
                    onActivated: attachments.opened(entry.index)
                }
            }
            Component {
                id: chipComponent
                AttachmentChip {
                    fileName: entry.modelData.filename || ""
                    mimeType: entry.modelData.mime_type || ""
                    onActivated: attachments.opened(entry.index)
                }
            }
            AbstractButton {
                id: remove
                visible: attachments.removable && (hover.hovered || hovered)
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 4
                width: 22
                height: 22
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: "Remove attachment"
                ToolTip.visible: hovered
                ToolTip.delay: 350
                ToolTip.text: "Remove attachment"
                background: Rectangle {
                    radius: 11
                    color: remove.hovered ? Style.danger : Qt.rgba(0, 0, 0, 0.6)
                }
                contentItem: Text {
                    text: "\u2715"
                    color: "white"
                    font.pixelSize: 11
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: attachments.removeRequested(entry.modelData.id || "")
            }
        }
    }
}
