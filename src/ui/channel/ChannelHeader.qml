import QtQuick
import QtQuick.Layouts
import Vantu.Channel
import Vantu.ChannelDialogs
import Vantu.Components

// The conversation's header: its title, the star toggle, the channel options and the shared
// actions at the right end.
Item {
    id: header
    required property ChannelConversation conversation
    property string orgId
    property Component actions
    signal profileRequested(string userId)

    readonly property var channel: conversation.channel
    readonly property bool direct: channel.type === "dm" || channel.type === "group_dm"
    readonly property var membership: conversation.ownMembership
    readonly property var user: App.auth.user || ({})
    readonly property var onlineUserIds: App.session ? App.session.presence.onlineUserIds : []
    // The members other than the signed-in user, for a direct conversation's title.
    readonly property var members: conversation.members
    readonly property var others: members.filter(m => m.user_id !== conversation.currentUserId)
    // The one person a direct conversation's title pictures: the other member, or oneself alone.
    readonly property var pictured: !direct ? null
                                            : others.length === 1 ? others[0]
                                            : others.length === 0 ? ({ user_id: conversation.currentUserId,
                                                                       full_name: user.full_name, image: user.image })
                                            : null
    readonly property string title: {
        if (!direct)
            return channel.name || ""
        if (others.length === 0)
            return qsTr("%1 (you)").arg(user.full_name || qsTr("You"))
        return others.map(m => m.full_name || m.email || "").join(", ")
    }

    implicitHeight: 52

    Mutation {
        id: star
        endpoint: "updateChannelMember"
        onFinished: result => { if (!result.ok) App.toasts.error(qsTr("Couldn't update that channel.")) }
    }

    ChannelDialogSet {
        id: dialogs
        orgId: header.orgId
        channel: header.channel
        host: header
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 4

        ChannelTitle {
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            channel: header.channel
            direct: header.direct
            text: header.title
            person: header.pictured
            imageUrl: header.pictured ? header.pictured.image || "" : ""
            onlineUserIds: header.onlineUserIds
            onClicked: {
                if (header.pictured)
                    header.profileRequested(header.pictured.user_id)
                else if (!header.direct)
                    dialogs.showDetails("about")
            }
        }
        IconButton {
            readonly property bool starred: header.membership.is_starred === true
            label: starred ? qsTr("Unstar channel") : qsTr("Star channel")
            glyph: starred ? "\u2605" : "\u2606"
            enabled: !star.isLoading
            onClicked: star.trigger({ orgId: header.orgId, channelId: header.channel.id,
                                      userId: header.conversation.currentUserId, is_starred: !starred })
        }
        Item { Layout.fillWidth: true }
        // The pinned-messages view comes later; its button appears with it.
        MembersButton {
            count: header.channel.member_count || 0
            onClicked: dialogs.showDetails("members")
        }
        ChannelOptionsMenu {
            conversation: header.conversation
            orgId: header.orgId
            onEditRequested: dialogs.showEdit()
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 20
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            color: Style.border
        }
        Loader { sourceComponent: header.actions }
    }
}
