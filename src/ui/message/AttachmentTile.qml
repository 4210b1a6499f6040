import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Message

// One attachment of a message: a thumbnail for a picture, a chip for any other file, with the
// "Remove attachment" button while hovered when removal is allowed.
Item {
    id: tile
    // A plain map of the list model's: id, name, mimeType, isImage, url.
    property var attachment: ({})
    readonly property AttachmentDownloads downloads: App.session ? App.session.downloads : null
    property bool removable: false
    signal activated()
    signal removeRequested()

    readonly property bool image: attachment.isImage === true
    implicitWidth: image ? thumbnail.implicitWidth : chip.implicitWidth
    implicitHeight: image ? thumbnail.implicitHeight : chip.implicitHeight

    HoverHandler { id: hover }

    AttachmentThumbnail {
        id: thumbnail
        visible: tile.image
        source: tile.image && tile.downloads ? tile.downloads.url(tile.attachment.url || "") : ""
        fileName: tile.attachment.name || ""
        onActivated: tile.activated()
    }
    AttachmentChip {
        id: chip
        visible: !tile.image
        fileName: tile.attachment.name || ""
        mimeType: tile.attachment.mimeType || ""
        onActivated: tile.activated()
    }
    AbstractButton {
        id: remove
        objectName: "removeAttachment"
        visible: tile.removable && (hover.hovered || hovered)
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        width: 22
        height: 22
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Remove attachment")
        ToolTip.visible: hovered
        ToolTip.delay: 350
        ToolTip.text: qsTr("Remove attachment")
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
        onClicked: tile.removeRequested()
    }
}
