pragma ComponentBehavior: Bound
import QtQuick
import Vantu.Message

// A message's attachments: pictures as thumbnails, other files as chips. Clicking one opens the
// viewer on it; on one's own message each offers "Remove attachment" while hovered.
Flow {
    id: attachments
    property var items: []
    property bool removable: false
    signal opened(int index)
    signal removeRequested(string attachmentId)

    spacing: 8

    Repeater {
        model: attachments.items
        delegate: AttachmentTile {
            required property var modelData
            required property int index
            attachment: modelData
            removable: attachments.removable
            onActivated: attachments.opened(index)
            onRemoveRequested: attachments.removeRequested(modelData.id || "")
        }
    }
}
