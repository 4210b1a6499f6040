import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Message

// The row's hover toolbar. Reactions take the first place and the thread button the third once
// they exist (showReactions, showThread); the pin toggle and "More actions" are always there.
Rectangle {
    id: toolbar
    property bool pinned: false
    property bool own: false
    property bool showThread: false
    property bool showReactions: false
    // A picker or the menu is open: the row keeps the toolbar while it is.
    readonly property bool menuOpen: menu.visible
    signal copyRequested()
    signal pinToggled()
    signal editRequested()
    signal deleteRequested()
    signal threadRequested()

    implicitWidth: buttons.implicitWidth + 8
    implicitHeight: buttons.implicitHeight + 8
    radius: 8
    color: Style.raised
    border.color: Style.border

    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: 2
        Rectangle {
            visible: toolbar.showReactions
            width: 1
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            color: Style.border
        }
        IconButton {
            visible: toolbar.showThread
            implicitWidth: 30
            implicitHeight: 30
            label: qsTr("Reply in thread")
            glyph: "\ud83d\udcac"
            onClicked: toolbar.threadRequested()
        }
        IconButton {
            implicitWidth: 30
            implicitHeight: 30
            label: MessageRules.pinText(toolbar.pinned)
            glyph: "\ud83d\udccc"
            opacity: toolbar.pinned ? 1 : 0.75
            onClicked: toolbar.pinToggled()
        }
        IconButton {
            id: more
            implicitWidth: 30
            implicitHeight: 30
            label: qsTr("More actions")
            glyph: "\u22ef"
            onClicked: menu.visible ? menu.close() : menu.open()
        }
    }

    // A menu row in the window's colours; `destructive` draws it in the danger colour.
    component ActionItem: MenuItem {
        id: item
        property bool destructive: false
        implicitHeight: visible ? 32 : 0
        contentItem: Text {
            textFormat: Text.PlainText
            leftPadding: 4
            text: item.text
            color: item.destructive ? Style.danger : Style.text
            font.pixelSize: 13
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 6
            color: item.highlighted ? Style.hover : "transparent"
        }
    }

    Menu {
        id: menu
        width: 200
        padding: 4
        // Aligned to the end of the button.
        x: buttons.x + more.x + more.width - width
        y: toolbar.height + 4
        background: Rectangle { radius: 8; color: Style.raised; border.color: Style.border }
        ActionItem { text: qsTr("Copy text"); onTriggered: toolbar.copyRequested() }
        ActionItem { text: MessageRules.pinText(toolbar.pinned); onTriggered: toolbar.pinToggled() }
        MenuSeparator {
            visible: toolbar.own
            topPadding: visible ? 4 : 0
            bottomPadding: visible ? 4 : 0
            contentItem: Rectangle { implicitHeight: 1; color: Style.border }
        }
        ActionItem { visible: toolbar.own; text: qsTr("Edit message"); onTriggered: toolbar.editRequested() }
        ActionItem { visible: toolbar.own; destructive: true; text: qsTr("Delete message"); onTriggered: toolbar.deleteRequested() }
    }
}
