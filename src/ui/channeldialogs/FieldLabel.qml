import QtQuick
import Vantu.Components

// A form field's caption.
Text {
    textFormat: Text.PlainText
    color: Style.text
    font.pixelSize: 13
    font.weight: Font.DemiBold
}
