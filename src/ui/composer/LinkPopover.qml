import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// The link editor of the formatting bar: an address field, prefilled with the link under the
// caret, and "Update" for an existing link or "Add" for a new one. An empty address removes it.
Popup {
    id: popover
    property string address
    signal submitted(string address)

    padding: 8
    focus: true
    width: 300
    background: Rectangle { color: Style.raised; border.color: Style.border; radius: 8 }
    onOpened: {
        field.text = address
        field.forceActiveFocus()
        field.selectAll()
    }

    function submit() {
        popover.submitted(field.text.trim())
        popover.close()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 6
        TextField {
            id: field
            objectName: "linkAddress"
            Layout.fillWidth: true
            placeholderText: qsTr("https://")
            color: Style.text
            onAccepted: popover.submit()
            Keys.onEscapePressed: popover.close()
        }
        Button {
            objectName: "linkSubmit"
            text: popover.address !== "" ? qsTr("Update") : qsTr("Add")
            onClicked: popover.submit()
        }
    }
}
