import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Channel
import Vantu.Components

// A member's profile beside the conversation: picture, name, presence and status, a button that
// opens a direct conversation with them, and their e-mail address.
Rectangle {
    id: panel
    required property ChannelConversation conversation
    property string orgId
    property string userId
    signal closeRequested()

    readonly property var user: App.auth.user || ({})
    readonly property bool own: userId !== "" && userId === conversation.currentUserId
    readonly property var members: conversation.members
    readonly property var member: members.find(m => m.user_id === userId) || ({})
    readonly property string displayName: member.full_name || (own ? user.full_name : "") || member.email || qsTr("Unknown")
    readonly property string email: member.email || (own ? user.email || "" : "")
    readonly property string image: member.image || (own ? user.image || "" : "")
    readonly property var presence: App.session ? App.session.presence : null
    readonly property bool online: presence ? presence.onlineUserIds.indexOf(userId) >= 0 : false
    readonly property var status: presence && presence.statuses ? (presence.statuses[userId] || ({})) : ({})

    color: Style.panel

    Mutation {
        id: openDm
        endpoint: "createDM"
        onFinished: result => {
            if (!result.ok || !result.data || !result.data.id) {
                App.toasts.error(qsTr("Couldn't open that conversation."))
                return
            }
            panel.closeRequested()
            App.router.push("/chat/" + result.data.id)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Text {
                Layout.fillWidth: true
                text: qsTr("Profile")
                color: Style.text
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            IconButton {
                label: qsTr("Close profile")
                glyph: "\u2715"
                onClicked: panel.closeRequested()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Style.border
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12

            // A large square picture: the image, or the initials on the name's gradient.
            Rectangle {
                id: picture
                Layout.fillWidth: true
                Layout.preferredHeight: width
                radius: Style.radius
                clip: true
                readonly property var colours: Display.gradient(panel.displayName)
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: picture.colours[0] }
                    GradientStop { position: 1; color: picture.colours[1] }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: photo.status !== Image.Ready
                    text: Display.initials(panel.displayName)
                    color: "white"
                    font.pixelSize: picture.width * 0.3
                    font.weight: Font.DemiBold
                }
                MediaImage {
                    id: photo
                    anchors.fill: parent
                    path: panel.image
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: panel.own ? qsTr("%1 (you)").arg(panel.displayName) : panel.displayName
                color: Style.text
                font.pixelSize: 18
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Row {
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: panel.online ? Style.success : Style.mutedText
                }
                Text {
                    textFormat: Text.PlainText
                    text: panel.online ? qsTr("Active") : qsTr("Away")
                    color: Style.mutedText
                    font.pixelSize: 13
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: !!(panel.status.emoji || panel.status.text)
                text: [panel.status.emoji || "", panel.status.text || ""].join(" ").trim()
                color: Style.text
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Button {
                Layout.fillWidth: true
                text: panel.own ? qsTr("Message yourself") : qsTr("Message")
                enabled: !openDm.isLoading && panel.userId !== ""
                onClicked: openDm.trigger({ orgId: panel.orgId, member_ids: [panel.userId] })
            }
            Rectangle {
                Layout.fillWidth: true
                visible: panel.email !== ""
                implicitHeight: emailBox.implicitHeight + 20
                radius: 8
                color: Style.raised
                border.color: Style.border
                Column {
                    id: emailBox
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 2
                    Text {
                        text: qsTr("Email address")
                        color: Style.mutedText
                        font.pixelSize: 12
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: panel.email
                        color: Style.accent
                        font.pixelSize: 13
                        font.underline: mailLink.containsMouse
                        elide: Text.ElideRight
                        MouseArea {
                            id: mailLink
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: App.desktop.openUrl("mailto:" + panel.email)
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
