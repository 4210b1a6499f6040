import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs

// Asks before the signed-in user leaves the channel; leaving goes to "/chat". It closes either way.
DialogFrame {
    id: confirm
    property string orgId
    property var channel: ({})
    signal left()

    readonly property string name: channel && channel.name ? String(channel.name) : ""

    title: qsTr("Leave channel")
    width: Math.min(420, parent ? parent.width - 48 : 420)

    Mutation {
        id: leave
        endpoint: "removeChannelMember"
        onFinished: result => {
            confirm.close()
            if (!result.ok) {
                App.toasts.error(qsTr("Couldn't leave that channel."))
                return
            }
            App.toasts.success(confirm.name !== "" ? qsTr("You left #%1.").arg(confirm.name) : qsTr("You left the conversation."))
            confirm.left()
            App.router.push("/chat")
        }
    }

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: confirm.name !== "" ? qsTr("You'll no longer see messages in #%1 unless you're re-added or rejoin.").arg(confirm.name)
                                  : qsTr("You'll no longer see messages in this conversation.")
        color: Style.mutedText
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    RowLayout {
        Layout.alignment: Qt.AlignRight
        spacing: 8
        ChoiceButton {
            text: qsTr("Cancel")
            onClicked: confirm.close()
        }
        PrimaryButton {
            objectName: "confirmLeave"
            text: qsTr("Leave channel")
            destructive: true
            enabled: !leave.isLoading
            onClicked: leave.trigger({ orgId: confirm.orgId, channelId: confirm.channel.id, userId: App.auth.userId })
        }
    }
}
