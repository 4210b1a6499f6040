pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Sidebar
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

    OrganizationRole {
        id: role
        orgId: sidebar.orgId
        // Only asked for while something can be done with the answer.
        active: sidebar.inviteDialog !== null
    }
    // No role data (pending or failed): no invitation entries.
    readonly property bool canInvite: sidebar.inviteDialog !== null && role.canInvite

    function openDialog(component) {
        const dialog = component.createObject(sidebar, { orgId: sidebar.orgId });
        if (!dialog)
            return;
        dialog.closed.connect(() => dialog.destroy());
        dialog.open();
    }

    DraftSummary {
        id: drafts
        orgId: sidebar.orgId
    }
    MessageSearchDialog {
        id: searchDialog
        orgId: sidebar.orgId
    }
    NewMessageDialog {
        id: newMessageDialog
        orgId: sidebar.orgId
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OrgSwitcher {
            Layout.fillWidth: true
            organization: sidebar.organization
            organizations: App.session ? App.session.workspace.organizations : []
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
            Accessible.name: qsTr("Find a conversation")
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
                    text: qsTr("Find a conversation…")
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
                label: qsTr("Drafts & sent")
                target: "/chat/drafts"
                active: App.router.route === "drafts"
                badge: drafts.count
            }
            NavEntry {
                Layout.fillWidth: true
                glyph: "\ud83d\udccc"
                label: qsTr("Pinned")
                target: "/chat/pinned"
                active: App.router.route === "pinned"
            }
            NavEntry {
                Layout.fillWidth: true
                glyph: "\u2637"
                label: qsTr("Directory")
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
                orgId: sidebar.orgId
                draftChannelIds: drafts.channelIds
            }
            delegate: ConversationListEntry {
                x: 8
                width: ListView.view.width - 16
                height: implicitHeight
                orgId: sidebar.orgId
                canInvite: sidebar.canInvite
                canCreateChannel: sidebar.createChannelDialog !== null
                onCreateChannelRequested: sidebar.openDialog(sidebar.createChannelDialog)
                onNewMessageRequested: newMessageDialog.open()
                onInviteRequested: sidebar.openDialog(sidebar.inviteDialog)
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
