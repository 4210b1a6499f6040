import QtQuick

// One emoji drawn with the colour emoji font, whatever font the surrounding text uses; centred in
// whatever box it is given.
Text {
    property string emoji
    property real size: 16
    text: emoji
    textFormat: Text.PlainText
    font.family: "Noto Color Emoji"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
