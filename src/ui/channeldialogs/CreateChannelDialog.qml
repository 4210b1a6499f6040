import QtQuick
import QtQuick.Controls

// Creating a channel.
Popup {
    modal: true
}
