import QtQuick
import QtQuick.Controls
import Vantu.Shell
import Vantu.Components

// In-app notifications, polled every 30 s, with their unread count on the bell.
Item {
    id: bell
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    Query {
        id: notifications
        cache: App.chatApi
        endpoint: "listNotifications"
        pollingInterval: 30000
    }
    Mutation { id: markOne; cache: App.chatApi; endpoint: "markNotificationRead" }
    Mutation { id: markAll; cache: App.chatApi; endpoint: "markAllNotificationsRead" }

    readonly property var items: Array.isArray(notifications.data) ? notifications.data : []
    readonly property int unread: items.filter(n => !n.read_at).length

    IconButton {
        id: button
        label: "Notifications"
        glyph: "\ud83d\udd14"
        onClicked: popup.opened ? popup.close() : popup.open()
    }
    Rectangle {
        visible: bell.unread > 0
        anchors.right: button.right
        anchors.top: button.top
        height: 16
        width: Math.max(16, count.implicitWidth + 8)
        radius: 8
        color: Style.danger
        Text {
            id: count
            anchors.centerIn: parent
            text: bell.unread > 99 ? "99+" : String(bell.unread)
            color: "white"
            font.pixelSize: 10
            font.weight: Font.Bold
        }
    }

    Popup {
        id: popup
        y: button.height + 6
        width: 340
        height: Math.min(420, header.height + Math.max(list.contentHeight, 80) + 24)
        padding: 12
        background: Rectangle { color: Style.raised; border.color: Style.border; radius: 10 }

        Row {
            id: header
            width: parent.width
            Text {
                width: parent.width - markAllButton.width
                text: "Notifications"
                color: Style.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
            IconButton {
                id: markAllButton
                visible: bell.unread > 0
                label: "Mark all as read"
                glyph: "\u2713"
                onClicked: markAll.trigger({})
            }
        }
        Column {
            anchors.centerIn: parent
            visible: bell.items.length === 0
            spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\ud83d\udd14"; font.pixelSize: 22; color: Style.mutedText }
            Text { text: "You're all caught up."; color: Style.mutedText; font.pixelSize: 13 }
        }
        ListView {
            id: list
            anchors.top: header.bottom
            anchors.topMargin: 8
            width: parent.width
            height: parent.height - header.height - 8
            clip: true
            model: bell.items
            delegate: Rectangle {
                required property var modelData
                width: list.width
                height: body.implicitHeight + 16
                radius: 6
                color: modelData.read_at ? "transparent" : Qt.rgba(0.39, 0.4, 0.95, 0.12)
                Column {
                    id: body
                    x: 10
                    y: 8
                    width: parent.width - 20
                    spacing: 2
                    Text { textFormat: Text.PlainText; text: modelData.title || ""; color: Style.text; font.pixelSize: 13; font.weight: Font.DemiBold; width: parent.width; elide: Text.ElideRight }
                    Text { visible: !!modelData.body; textFormat: Text.PlainText; text: modelData.body || ""; color: Style.mutedText; font.pixelSize: 12; width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight }
                    Text { text: Display.relativeTime(modelData.created_at || ""); color: Style.mutedText; font.pixelSize: 11 }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (!modelData.read_at)
                            markOne.trigger({ notificationId: modelData.id });
                        const payload = modelData.payload || {};
                        if (payload.channel_id) {
                            popup.close();
                            App.router.push("/chat/" + payload.channel_id + (payload.message_id ? "?m=" + payload.message_id : ""));
                        }
                    }
                }
            }
        }
    }
}
