import QtQuick
import QtQuick.Controls

// A button left to the style's label: its users' bound texts are checked.
Button {
    flat: true
}
