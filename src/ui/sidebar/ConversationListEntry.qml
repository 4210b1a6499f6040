import QtQuick
import Vantu.Components
import Vantu.Sidebar

// One row of the sidebar's conversation list: a section header, a conversation, or the entry
// below a section, as the row's kind says.
Item {
    id: entry
    required property int kind
    required property int section
    required property string title
    required property string channelId
    required property string name
    required property bool direct
    required property string iconImage
    required property string iconEmoji
    required property bool unread
    required property string pill
    required property bool hasDraft

    property string orgId
    property bool canInvite: false
    property bool canCreateChannel: false
    signal createChannelRequested()
    signal newMessageRequested()
    signal inviteRequested()

    readonly property bool shown: kind !== ConversationListModel.InvitePeople || canInvite
    implicitHeight: !shown ? 0 : kind === ConversationListModel.SectionHeader ? header.implicitHeight
                  : kind === ConversationListModel.Conversation ? conversation.implicitHeight : link.implicitHeight
    clip: true

    SectionHeader {
        id: header
        anchors.fill: parent
        visible: entry.kind === ConversationListModel.SectionHeader
        title: entry.title
        actionLabel: {
            if (entry.section === ConversationListModel.Channels && entry.canCreateChannel)
                return qsTr("Create channel")
            if (entry.section === ConversationListModel.DirectMessages)
                return qsTr("New message")
            return ""
        }
        actionGlyph: entry.section === ConversationListModel.DirectMessages ? "\u270e" : "+"
        onActionTriggered: entry.section === ConversationListModel.Channels ? entry.createChannelRequested()
                                                                             : entry.newMessageRequested()
    }
    ConversationRow {
        id: conversation
        anchors.fill: parent
        visible: entry.kind === ConversationListModel.Conversation
        orgId: entry.orgId
        // Only a direct conversation's row asks for its members.
        channelId: visible ? entry.channelId : ""
        name: entry.name
        direct: entry.direct
        iconImage: entry.iconImage
        iconEmoji: entry.iconEmoji
        unread: entry.unread
        pill: entry.pill
        hasDraft: entry.hasDraft
    }
    SidebarLink {
        id: link
        anchors.fill: parent
        visible: entry.kind === ConversationListModel.BrowseChannels || entry.kind === ConversationListModel.InvitePeople
        glyph: entry.kind === ConversationListModel.BrowseChannels ? "\u2637" : "+"
        label: entry.kind === ConversationListModel.BrowseChannels ? qsTr("Browse all channels") : qsTr("Invite people")
        onClicked: entry.kind === ConversationListModel.BrowseChannels ? App.router.push("/chat/directory?tab=channels")
                                                                        : entry.inviteRequested()
    }
}
