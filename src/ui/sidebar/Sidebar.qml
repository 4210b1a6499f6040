import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Search

// The left column of the workspace: the organisation, conversation search, navigation, the
// conversation sections and the companion applications.
Rectangle {
    id: sidebar
    // The organisation the layout shows; empty while the organisation list does not hold it.
    property var organization: ({})
    readonly property string orgId: organization && typeof organization.id === "string" ? organization.id : ""
    // Dialogs that come with later pieces: while unset, the entries that open them stay hidden.
    property Component inviteDialog: null
    property Component createChannelDialog: null

    color: Style.raised

    Query {
        id: role
        cache: App.chatApi
        endpoint: "getMyRole"
        args: ({ orgId: sidebar.orgId })
        // Only asked for while something can be done with the answer.
        skip: sidebar.orgId === "" || sidebar.inviteDialog === null
    }
    // No role data (pending or failed): no invitation entries.
    readonly property bool canInvite: sidebar.inviteDialog !== null && SidebarDisplay.hasPermission(role.data, "invitation.create")

    function openDialog(component) {
        const dialog = component.createObject(sidebar, { orgId: sidebar.orgId });
        if (!dialog)
            return;
        dialog.closed.connect(() => dialog.destroy());
        dialog.open();
    }

    MessageSearchDialog {
        id: searchDialog
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OrgSwitcher {
            Layout.fillWidth: true
            organization: sidebar.organization
            organizations: App.workspaceRuntime ? App.workspaceRuntime.organizations : []
            canInvite: sidebar.canInvite
            onInviteRequested: sidebar.openDialog(sidebar.inviteDialog)
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Style.border
        }

        AbstractButton {
            id: findButton
            objectName: "findConversation"
            Layout.fillWidth: true
            Layout.margins: 8
            implicitHeight: 30
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Find a conversation"
            onClicked: searchDialog.open()
            background: Rectangle {
                radius: 6
                color: findButton.hovered ? Style.hover : Style.panel
                border.color: Style.border
            }
            contentItem: Row {
                leftPadding: 8
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2315"
                    color: Style.mutedText
                    font.pixelSize: 14
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Find a conversation…"
                    color: Style.mutedText
                    font.pixelSize: 13
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 1
            NavEntry {
                Layout.fillWidth: true
                glyph: "\u270e"
                label: "Drafts & sent"
                target: "/chat/drafts"
                active: App.router.route === "drafts"
                badge: 0
            }
            NavEntry {
                Layout.fillWidth: true
                glyph: "\ud83d\udccc"
                label: "Pinned"
                target: "/chat/pinned"
                active: App.router.route === "pinned"
            }
            NavEntry {
                Layout.fillWidth: true
                glyph: "\u2637"
                label: "Directory"
                target: "/chat/directory"
                active: App.router.route === "directory"
            }
        }

        ListView {
            id: conversations
            objectName: "conversationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: ConversationListModel {
                id: sections
                cache: App.chatApi
                orgId: sidebar.orgId
            }
            delegate: Item {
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
                width: ListView.view.width
                implicitHeight: part.item && part.item.visible ? part.item.implicitHeight : 0
                height: implicitHeight

                Loader {
                    id: part
                    x: 8
                    width: parent.width - 16
                    sourceComponent: {
                        switch (entry.kind) {
                        case ConversationListModel.SectionHeader: return header
                        case ConversationListModel.Conversation: return conversation
                        case ConversationListModel.BrowseChannels: return browse
                        default: return invite
                        }
                    }
                }
                Component {
                    id: header
                    SectionHeader {
                        title: entry.title
                        actionLabel: {
                            if (entry.section === ConversationListModel.Channels && sidebar.createChannelDialog !== null)
                                return "Create channel"
                            if (entry.section === ConversationListModel.DirectMessages)
                                return "New message"
                            return ""
                        }
                        actionGlyph: entry.section === ConversationListModel.DirectMessages ? "\u270e" : "+"
                        onActionTriggered: {
                            if (entry.section === ConversationListModel.Channels)
                                sidebar.openDialog(sidebar.createChannelDialog);
                        }
                    }
                }
                Component {
                    id: conversation
                    ConversationRow {
                        orgId: sidebar.orgId
                        channelId: entry.channelId
                        name: entry.name
                        direct: entry.direct
                        iconImage: entry.iconImage
                        iconEmoji: entry.iconEmoji
                        unread: entry.unread
                        pill: entry.pill
                        hasDraft: entry.hasDraft
                    }
                }
                Component {
                    id: browse
                    SidebarLink {
                        glyph: "\u2637"
                        label: "Browse all channels"
                        onClicked: App.router.push("/chat/directory?tab=channels")
                    }
                }
                Component {
                    id: invite
                    SidebarLink {
                        visible: sidebar.canInvite
                        glyph: "+"
                        label: "Invite people"
                        onClicked: sidebar.openDialog(sidebar.inviteDialog)
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Style.border
        }
        SidebarFooter {
            Layout.fillWidth: true
            Layout.margins: 8
        }
    }
}
