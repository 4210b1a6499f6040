import QtQuick
import Vantu.Components
import Vantu.Emoji

// A channel's icon at 16 pixels: its image, else its emoji, else a hash mark.
Item {
    id: glyph
    property string iconImage
    property string iconEmoji
    property int size: 16
    implicitWidth: size
    implicitHeight: size

    Image {
        id: picture
        anchors.fill: parent
        visible: status === Image.Ready
        source: glyph.iconImage !== "" ? SidebarDisplay.mediaUrl(App.core, glyph.iconImage) : ""
        sourceSize.width: glyph.size * 2
        sourceSize.height: glyph.size * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    EmojiGlyph {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready && glyph.iconEmoji !== ""
        emoji: glyph.iconEmoji
        size: glyph.size - 2
    }
    Text {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready && glyph.iconEmoji === ""
        text: "#"
        color: Style.mutedText
        font.pixelSize: glyph.size - 2
        font.weight: Font.DemiBold
    }
}
