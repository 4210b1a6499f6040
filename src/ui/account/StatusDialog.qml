import QtQuick
import QtQuick.Controls

// Setting the user's status.
Popup {
    modal: true
}
