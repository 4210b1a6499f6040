import QtQuick
import QtQuick.Layouts
import Vantu.Channel
import Vantu.Components
import Vantu.Composer
import Vantu.Slates

// One conversation: its header, its messages and the composer, with one side panel on the right
// (a member's profile). The conversation object does the work; this lays it out.
Item {
    id: screen
    property string orgId
    property string channelId
    // The header's cluster of shared actions, supplied by the layout.
    property Component headerActions
    // A message to jump to and flash (the route's "m").
    readonly property var routeQuery: App.router.query
    readonly property string highlightId: routeQuery.m || ""

    // Screen-local state, cleared whenever the channel changes.
    property string profileUserId: ""
    // The slate shown instead of the list and composer; no side panel is drawn meanwhile.
    property string slateId: ""
    onChannelIdChanged: {
        profileUserId = ""
        slateId = ""
    }
    function openSlate(sessionId) {
        slateId = sessionId
        if (App.session)
            App.session.presence.clearSlateSession(screen.channelId, sessionId)
    }

    ChannelConversation {
        id: openChannel
        session: App.session
        orgId: screen.orgId
        channelId: screen.channelId
    }

    Spinner {
        anchors.centerIn: parent
        size: 32
        visible: !openChannel.hasChannel
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: openChannel.hasChannel

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ChannelHeader {
                Layout.fillWidth: true
                conversation: openChannel
                orgId: screen.orgId
                actions: screen.headerActions
                onProfileRequested: userId => screen.profileUserId = userId
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Style.border
            }
            ChannelTabs {
                Layout.fillWidth: true
                orgId: screen.orgId
                channelId: screen.channelId
                slateOpen: screen.slateId !== ""
                onMessagesRequested: screen.slateId = ""
                onSlateRequested: sessionId => screen.openSlate(sessionId)
            }
            // A fresh list and composer for every channel: both are dropped while the next
            // channel's record is not there yet. Their components read the screen's properties
            // and cannot be bound components (this Qt version's Loader refuses those), so the
            // linter's access check is off for them.
            // qmllint disable unqualified
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: screen.slateId === ""
                active: openChannel.hasChannel && visible
                sourceComponent: MessageList {
                    conversation: openChannel
                    orgId: screen.orgId
                    highlightId: screen.highlightId
                    onProfileRequested: userId => screen.profileUserId = userId
                }
            }
            Loader {
                Layout.fillWidth: true
                visible: screen.slateId === ""
                active: openChannel.hasChannel && visible
                sourceComponent: Composer {
                    orgId: screen.orgId
                    channelId: screen.channelId
                    channel: openChannel.channel
                    members: openChannel.members
                    focusOnMount: true
                    onOpenCodeSession: sessionId => screen.openSlate(sessionId)
                }
            }
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: openChannel.hasChannel && screen.slateId !== ""
                visible: active
                sourceComponent: SlatePanel {
                    orgId: screen.orgId
                    channelId: screen.channelId
                    sessionId: screen.slateId
                    onCloseRequested: screen.slateId = ""
                }
            }
            // qmllint enable unqualified
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Style.border
            visible: profile.visible
        }
        ProfilePanel {
            id: profile
            Layout.preferredWidth: 20 * Style.rem
            Layout.fillHeight: true
            visible: screen.profileUserId !== "" && screen.slateId === ""
            conversation: openChannel
            orgId: screen.orgId
            userId: screen.profileUserId
            onCloseRequested: screen.profileUserId = ""
        }
    }
}
