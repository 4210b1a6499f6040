import QtQuick
import QtQuick.Controls

// Searching the organisation's messages.
Popup {
    modal: true
}
