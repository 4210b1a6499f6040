import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Slates

// "Messages" and the slate menu ("New slate", "Open a slate…") above the channel's content.
Rectangle {
    id: tabs
    property string orgId
    property string channelId
    property bool slateOpen: false
    signal messagesRequested()
    signal slateRequested(string sessionId)

    readonly property var target: ({ orgId: tabs.orgId, channelId: tabs.channelId })
    readonly property int slateCount: Array.isArray(sessions.data) ? sessions.data.length : 0
    implicitHeight: 36
    color: Style.panel

    Query {
        id: sessions
        endpoint: "listCodeSessions"
        args: tabs.target
        skip: tabs.orgId === "" || tabs.channelId === ""
    }
    Mutation {
        id: create
        endpoint: "createCodeSession"
        onFinished: result => {
            if (result.ok && result.data && result.data.id)
                tabs.slateRequested(result.data.id)
            else
                App.toasts.error(qsTr("Couldn't start a slate."))
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        spacing: 2
        Tab {
            text: qsTr("Messages")
            active: !tabs.slateOpen
            onClicked: tabs.messagesRequested()
        }
        Tab {
            id: slateTab
            text: qsTr("Slate") + " \u25BE"
            active: tabs.slateOpen
            Accessible.name: qsTr("Slate")
            onClicked: menu.popup(slateTab, 0, slateTab.height + 4)
        }
        Item { Layout.fillWidth: true }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Style.border
    }

    Menu {
        id: menu
        width: 200
        padding: 4
        background: Rectangle {
            radius: 8
            color: Style.raised
            border.color: Style.border
        }
        SlateMenuItem {
            text: create.isLoading ? qsTr("Creating…") : qsTr("New slate")
            enabled: !create.isLoading
            // The new slate's stored title, the same for everyone: untranslated.
            onTriggered: create.trigger(Object.assign({ title: "Untitled", language: "plaintext" }, tabs.target))
        }
        SlateMenuItem {
            text: qsTr("Open a slate…")
            enabled: tabs.slateCount > 0
            onTriggered: picker.open()
        }
    }
    SlatePicker {
        id: picker
        sessions: Array.isArray(sessions.data) ? sessions.data : []
        onChosen: sessionId => tabs.slateRequested(sessionId)
    }

    component Tab: AbstractButton {
        id: tab
        property bool active: false
        Layout.fillHeight: true
        hoverEnabled: true
        leftPadding: 12
        rightPadding: 12
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        background: Item {
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: 6
                color: tab.hovered ? Style.hover : "transparent"
            }
            Rectangle {
                visible: tab.active
                anchors.bottom: parent.bottom
                width: parent.width
                height: 2
                color: Style.accent
            }
        }
        contentItem: Text {
            textFormat: Text.PlainText
            text: tab.text
            color: tab.active ? Style.text : Style.mutedText
            font.pixelSize: 13
            font.weight: tab.active ? Font.DemiBold : Font.Normal
            verticalAlignment: Text.AlignVCenter
        }
    }
}
