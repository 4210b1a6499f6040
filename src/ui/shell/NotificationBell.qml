import QtQuick
import QtQuick.Controls
import Vantu.Components

// In-app notifications, polled every 30 s, with their unread count on the bell.
Item {
    id: bell
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    NotificationListModel {
        id: notifications
        orgId: App.workspace ? App.workspace.activeOrgId : ""
    }

    IconButton {
        id: button
        objectName: "notificationBell"
        label: qsTr("Notifications")
        glyph: "\ud83d\udd14"
        onClicked: popup.opened ? popup.close() : popup.open()
    }
    Rectangle {
        visible: notifications.unreadCount > 0
        anchors.right: button.right
        anchors.top: button.top
        height: 16
        width: Math.max(16, count.implicitWidth + 8)
        radius: 8
        color: Style.danger
        Text {
            id: count
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: notifications.unreadBadge
            color: "white"
            font.pixelSize: 10
            font.weight: Font.Bold
        }
    }

    Popup {
        id: popup
        objectName: "notificationPopup"
        y: button.height + 6
        // Starts under the bell, moved left as far as needed to stay inside the window.
        margins: 8
        width: 340
        height: Math.min(420, header.height + list.anchors.topMargin + Math.max(list.contentHeight, 80) + 24)
        padding: 12
        background: Rectangle { color: Style.raised; border.color: Style.border; radius: 10 }

        Row {
            id: header
            width: parent.width
            // Keeps its height when the mark-all button goes away.
            height: markAllButton.implicitHeight
            Text {
                width: parent.width - markAllButton.width
                text: qsTr("Notifications")
                color: Style.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
            IconButton {
                id: markAllButton
                visible: notifications.unreadCount > 0
                label: qsTr("Mark all as read")
                glyph: "\u2713"
                onClicked: notifications.markAllRead()
            }
        }
        Column {
            anchors.centerIn: list
            visible: notifications.count === 0
            spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\ud83d\udd14"; font.pixelSize: 22; color: Style.mutedText }
            Text { text: qsTr("You're all caught up."); color: Style.mutedText; font.pixelSize: 13 }
        }
        ListView {
            id: list
            anchors.top: header.bottom
            anchors.topMargin: 8
            width: parent.width
            height: parent.height - header.height - 8
            clip: true
            spacing: 4
            model: notifications
            // One notification: a dot and a tint while unread, the title, two lines of body, the age.
            delegate: Rectangle {
                id: row
                required property int index
                required property var title
                required property string body_text
                required property var created_at
                required property bool unread
                width: ListView.view.width
                height: texts.implicitHeight + 16
                radius: 6
                color: row.unread ? Qt.rgba(0.39, 0.4, 0.95, 0.12) : "transparent"
                Rectangle {
                    visible: row.unread
                    x: 4
                    y: 14
                    width: 6
                    height: 6
                    radius: 3
                    color: Style.accent
                }
                Column {
                    id: texts
                    x: 14
                    y: 8
                    width: parent.width - 24
                    spacing: 2
                    Text { textFormat: Text.PlainText; text: typeof row.title === "string" ? row.title : ""; color: Style.text; font.pixelSize: 13; font.weight: Font.DemiBold; width: parent.width; elide: Text.ElideRight }
                    Text { visible: text !== ""; textFormat: Text.PlainText; text: row.body_text; color: Style.mutedText; font.pixelSize: 12; width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight }
                    Text { textFormat: Text.PlainText; text: Display.relativeTime(typeof row.created_at === "string" ? row.created_at : "", Display.now); color: Style.mutedText; font.pixelSize: 11 }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        const destination = notifications.open(row.index);
                        if (destination !== "") {
                            popup.close();
                            App.router.push(destination);
                        }
                    }
                }
            }
        }
    }
}
