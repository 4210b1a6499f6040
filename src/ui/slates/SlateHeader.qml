import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Slates

// The open slate's header: its title as a "Rename slate" button that turns into the title
// field, the stream's badge while not in step, "Slate options" and "Close slate".
Rectangle {
    id: header
    property string title
    property string status
    signal renameRequested(string title)
    signal deleteRequested()
    signal closeRequested()

    property bool renaming: false
    implicitHeight: 44
    color: Style.panel

    function startRename() {
        renaming = true
        field.text = header.title
        field.forceActiveFocus()
        field.selectAll()
    }
    // Enter and leaving the field save; Escape leaves without saving.
    function finishRename(save) {
        if (!renaming)
            return
        renaming = false
        if (save)
            header.renameRequested(field.text)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 8

        AbstractButton {
            id: titleButton
            visible: !header.renaming
            Layout.maximumWidth: header.width * 0.6
            implicitHeight: 30
            padding: 6
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Rename slate")
            ToolTip.visible: hovered
            ToolTip.delay: 350
            ToolTip.text: qsTr("Rename slate")
            background: Rectangle {
                radius: 6
                color: titleButton.hovered ? Style.hover : "transparent"
            }
            contentItem: Text {
                textFormat: Text.PlainText
                text: header.title
                color: Style.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: header.startRename()
        }
        TextField {
            id: field
            visible: header.renaming
            Layout.preferredWidth: 320
            maximumLength: SlateRecords.titleMax
            Accessible.name: qsTr("Slate title")
            placeholderText: qsTr("Slate title")
            color: Style.text
            font.pixelSize: 14
            background: Rectangle {
                radius: 6
                color: Style.raised
                border.color: field.activeFocus ? Style.accent : Style.border
            }
            Keys.onReturnPressed: header.finishRename(true)
            Keys.onEnterPressed: header.finishRename(true)
            Keys.onEscapePressed: header.finishRename(false)
            onActiveFocusChanged: if (!activeFocus) header.finishRename(true)
        }
        Rectangle {
            visible: header.status !== "synced"
            radius: 9
            implicitHeight: 18
            implicitWidth: badgeText.implicitWidth + 14
            color: header.status === "offline" ? Qt.rgba(0.9, 0.28, 0.3, 0.18) : Qt.rgba(0.96, 0.65, 0.14, 0.18)
            Text {
                id: badgeText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: header.status === "offline" ? qsTr("Offline") : qsTr("Connecting…")
                color: header.status === "offline" ? Style.danger : Style.warning
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        Item { Layout.fillWidth: true }
        IconButton {
            id: options
            label: qsTr("Slate options")
            glyph: "\u22ef"
            onClicked: menu.popup(options, options.width - menu.width, options.height + 6)
        }
        IconButton {
            label: qsTr("Close slate")
            glyph: "\u2715"
            onClicked: header.closeRequested()
        }
    }

    Menu {
        id: menu
        // Renaming starts once the menu has given focus back, or the field would lose it at once.
        property bool renameAfterClose: false
        onClosed: if (renameAfterClose) {
            renameAfterClose = false
            header.startRename()
        }
        width: 200
        padding: 4
        background: Rectangle {
            radius: 8
            color: Style.raised
            border.color: Style.border
        }
        SlateMenuItem {
            text: qsTr("Rename slate")
            onTriggered: menu.renameAfterClose = true
        }
        SlateMenuItem {
            text: qsTr("Delete slate")
            destructive: true
            onTriggered: header.deleteRequested()
        }
    }
}
