import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Message

// A message's attachments full-screen over a dark backdrop: pictures with zoom (1–4 in steps of
// 0.5) and rotation, other files as a card that saves them; previous and next wrap around, with
// the arrow keys too. Escape or the close button closes it.
Popup {
    id: viewer
    property var attachments: []
    readonly property AttachmentDownloads downloads: App.session ? App.session.downloads : null
    readonly property var current: attachments[viewState.index] || ({})
    readonly property bool isImage: current.isImage === true
    readonly property string fileName: current.name || ""

    function save() {
        if (downloads)
            downloads.save(current)
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.9) }
    Overlay.modal: Item {}

    AttachmentViewerState { id: viewState; count: viewer.attachments.length }
    // Opens on the attachment at `index`, at zoom 1 and upright.
    function showAt(index) {
        viewState.index = index
        open()
    }
    onAttachmentsChanged: if (attachments.length === 0) close()

    FocusScope {
        anchors.fill: parent
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: viewer.fileName !== "" ? viewer.fileName : qsTr("Attachment preview")
        Keys.onLeftPressed: viewState.previous()
        Keys.onRightPressed: viewState.next()

        Row {
            id: topBar
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 12
            height: 40
            spacing: 6
            Text {
                width: parent.width - tools.width - 6
                anchors.verticalCenter: parent.verticalCenter
                text: viewer.fileName
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Row {
                id: tools
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ViewerButton { visible: viewer.isImage; label: qsTr("Zoom out"); glyph: "\u2212"; enabled: viewState.canZoomOut; onClicked: viewState.zoomOut() }
                Text {
                    textFormat: Text.PlainText
                    visible: viewer.isImage
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48
                    horizontalAlignment: Text.AlignHCenter
                    text: viewState.zoomText
                    color: "white"
                    font.pixelSize: 13
                }
                ViewerButton { visible: viewer.isImage; label: qsTr("Zoom in"); glyph: "+"; enabled: viewState.canZoomIn; onClicked: viewState.zoomIn() }
                ViewerButton { visible: viewer.isImage; label: qsTr("Rotate"); glyph: "\u21bb"; onClicked: viewState.rotate() }
                ViewerButton { label: qsTr("Download"); glyph: "\u2913"; onClicked: viewer.save() }
                ViewerButton { label: qsTr("Close"); glyph: "\u2715"; onClicked: viewer.close() }
            }
        }

        Item {
            id: stage
            anchors.top: topBar.bottom
            anchors.bottom: position.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            anchors.leftMargin: 72
            anchors.rightMargin: 72
            clip: true

            Image {
                id: picture
                visible: viewer.isImage
                source: viewer.isImage && viewer.downloads ? viewer.downloads.url(viewer.current.url || "") : ""
                asynchronous: true
                anchors.centerIn: parent
                // Turned sideways, the picture fits the free area with its sides swapped.
                readonly property bool sideways: viewState.rotation % 180 !== 0
                width: sideways ? stage.height : stage.width
                height: sideways ? stage.width : stage.height
                fillMode: Image.PreserveAspectFit
                scale: viewState.zoom
                rotation: viewState.rotation
            }
            Spinner {
                anchors.centerIn: parent
                size: 32
                visible: viewer.isImage && picture.status === Image.Loading
            }
            Text {
                anchors.centerIn: parent
                visible: viewer.isImage && picture.status === Image.Error
                text: qsTr("This picture could not be loaded.")
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 14
            }
            Rectangle {
                id: card
                visible: !viewer.isImage
                anchors.centerIn: parent
                width: 320
                height: 220
                radius: 14
                color: cardArea.containsMouse ? "#2a2f3b" : "#1f232d"
                border.color: "#3a4050"
                Accessible.role: Accessible.Button
                Accessible.name: qsTr("No preview available — click to open")
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 12
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u2913"; color: "white"; font.pixelSize: 40 }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: viewer.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("No preview available — click to open")
                        wrapMode: Text.Wrap
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 13
                    }
                }
                MouseArea {
                    id: cardArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: viewer.save()
                }
            }
        }

        ViewerButton {
            visible: viewState.count > 1
            round: true
            label: qsTr("Previous attachment")
            glyph: "\u2039"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: stage.verticalCenter
            onClicked: viewState.previous()
        }
        ViewerButton {
            visible: viewState.count > 1
            round: true
            label: qsTr("Next attachment")
            glyph: "\u203a"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: stage.verticalCenter
            onClicked: viewState.next()
        }
        Text {
            id: position
            textFormat: Text.PlainText
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            anchors.horizontalCenter: parent.horizontalCenter
            text: viewState.positionText
            color: Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: 13
        }
    }
}
