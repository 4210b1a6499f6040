import QtQuick
import Vantu.Components
import Vantu.Emoji

// A channel's icon in a `size` square: its image, else its emoji, else a "#" mark. An image that
// fails to load falls back the same way.
Item {
    id: icon
    // The channel record (its `icon_image` and `icon_emoji` are read).
    property var channel
    property int size: 16
    property color color: Style.mutedText

    readonly property string imagePath: channel && channel.icon_image ? String(channel.icon_image) : ""
    readonly property string emoji: channel && channel.icon_emoji ? String(channel.icon_emoji) : ""
    readonly property bool showsImage: picture.status === Image.Ready

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    MediaImage {
        id: picture
        anchors.fill: parent
        objectName: "channelIconImage"
        path: icon.imagePath
        sourceSize.width: icon.size * 2
        sourceSize.height: icon.size * 2
    }
    EmojiGlyph {
        objectName: "channelIconEmoji"
        anchors.centerIn: parent
        visible: !icon.showsImage && icon.emoji !== ""
        emoji: icon.emoji
        size: icon.size * 0.9
    }
    Text {
        objectName: "channelIconHash"
        anchors.centerIn: parent
        visible: !icon.showsImage && icon.emoji === ""
        text: "#"
        color: icon.color
        font.pixelSize: icon.size
        font.weight: Font.DemiBold
    }
}
