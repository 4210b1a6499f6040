import QtQuick

// One emoji drawn with the colour emoji font, whatever font the surrounding text uses.
Text {
    property string emoji
    property real size: 16
    text: emoji
    textFormat: Text.PlainText
    font.family: "Noto Color Emoji"
    font.pixelSize: size
}
