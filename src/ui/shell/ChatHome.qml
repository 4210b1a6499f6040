import QtQuick
import QtQuick.Controls
import Vantu.Shell
import Vantu.Components

// "/chat": opens the most recently active channel, or invites the user to create the first one.
Item {
    id: home
    property string orgId

    Query {
        id: channels
        cache: App.chatApi
        endpoint: "listMyChannels"
        args: ({ orgId: home.orgId })
        skip: home.orgId === ""
        onDataChanged: Qt.callLater(home.openLatest)
    }

    function openLatest() {
        const list = channels.data;
        if (!Array.isArray(list) || list.length === 0)
            return;
        let best = null, bestAt = "";
        for (const channel of list) {
            const at = channel.last_message_at || channel.created_at || "";
            if (best === null || at > bestAt) {
                best = channel;
                bestAt = at;
            }
        }
        App.router.replace("/chat/" + best.id);
    }

    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: channels.isLoading
    }

    ChatScreenFrame {
        anchors.fill: parent
        visible: !channels.isLoading && Array.isArray(channels.data) && channels.data.length === 0
        Column {
            anchors.centerIn: parent
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No channels yet"
                color: Style.text
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Create your first channel to start chatting with your team."
                color: Style.mutedText
                font.pixelSize: 14
            }
            Button {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Create a channel"
                // The create-channel dialog arrives with the channel dialogs.
                enabled: false
            }
        }
    }
}
