import QtQuick
import QtQuick.Controls

// A selector left to the style's menu items.
ComboBox {
    flat: true
}
