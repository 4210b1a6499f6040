pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs

// A channel's details: its "About" fields and its members, with what the signed-in user may do
// to each. The member list is the live query, so adds, removals and role changes show at once.
DialogFrame {
    id: dialog
    property string orgId: App.session ? App.session.workspace.orgId : ""
    property var channel: ({})
    // "about" or "members".
    property string tab: "members"

    readonly property string channelName: channel && channel.name ? String(channel.name) : ""
    readonly property string selfId: App.auth.userId
    readonly property var members: memberQuery.isSuccess && Array.isArray(memberQuery.data) ? memberQuery.data : []
    readonly property string channelType: channel && channel.type ? String(channel.type) : ""
    readonly property bool manages: ChannelRules.managesChannel(members, selfId, channelType)
    readonly property var addable: ChannelRules.membersToAdd(orgMemberQuery.data, members)
    readonly property var target: ({ orgId: dialog.orgId, channelId: dialog.channel ? dialog.channel.id : "" })

    title: channelName !== "" ? "#" + channelName : qsTr("Conversation")
    height: Math.min(560, parent ? parent.height - 64 : 560)

    Query {
        id: memberQuery
        endpoint: "listChannelMembers"
        args: dialog.target
        skip: !dialog.opened || dialog.target.channelId === "" || dialog.orgId === ""
    }
    Query {
        id: orgMemberQuery
        endpoint: "listOrgMembers"
        args: ({ orgId: dialog.orgId })
        skip: !dialog.opened || dialog.orgId === ""
    }
    Mutation {
        id: addMember
        endpoint: "addChannelMember"
        onFinished: result => { if (!result.ok) App.toasts.error(qsTr("Couldn't add that member.")) }
    }
    Mutation {
        id: updateRole
        endpoint: "updateChannelMember"
        onFinished: result => { if (!result.ok) App.toasts.error(qsTr("Couldn't update that member's role.")) }
    }
    Mutation {
        id: removeMember
        endpoint: "removeChannelMember"
        onFinished: result => { if (!result.ok) App.toasts.error(qsTr("Couldn't remove that member.")) }
    }

    RowLayout {
        spacing: 6
        ChoiceButton {
            objectName: "aboutTab"
            text: qsTr("About")
            chosen: dialog.tab === "about"
            onClicked: dialog.tab = "about"
        }
        ChoiceButton {
            objectName: "membersTab"
            text: qsTr("Members %1").arg(memberQuery.isSuccess ? dialog.members.length : (dialog.channel.member_count || 0))
            chosen: dialog.tab !== "about"
            onClicked: dialog.tab = "members"
        }
    }

    ChannelAbout {
        visible: dialog.tab === "about"
        Layout.fillWidth: true
        Layout.fillHeight: true
        channel: dialog.channel
        owner: ChannelRules.owner(dialog.members)
    }

    ColumnLayout {
        visible: dialog.tab !== "about"
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            DialogTextField {
                id: search
                objectName: "memberSearch"
                Layout.fillWidth: true
                placeholderText: qsTr("Find members")
            }
            ChoiceButton {
                id: addButton
                objectName: "addButton"
                visible: dialog.manages && dialog.addable.length > 0
                text: qsTr("Add")
                onClicked: addPopup.open()
                // Kept out of the popup's content: an id in there would stop it being deferred.
                Component {
                    id: addRow
                    AbstractButton {
                        id: addItem
                        required property var modelData
                        width: ListView.view.width
                        padding: 6
                        hoverEnabled: true
                        enabled: !addMember.isLoading
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: modelData.full_name || ""
                        background: Rectangle {
                            radius: 6
                            color: addItem.hovered ? Style.hover : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            opacity: addItem.enabled ? 1 : 0.5
                            MemberAvatar { member: addItem.modelData; size: "xs" }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: addItem.modelData.full_name || ""
                                color: Style.text
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                        }
                        onClicked: {
                            addPopup.close()
                            addMember.trigger(Object.assign({ user_id: addItem.modelData.user_id, role: "member" },
                                                            dialog.target))
                        }
                    }
                }
                Popup {
                    id: addPopup
                    y: addButton.height + 4
                    x: addButton.width - width
                    width: 240
                    padding: 4
                    background: Rectangle {
                        radius: 8
                        color: Style.raised
                        border.color: Style.border
                    }
                    contentItem: ListView {
                        implicitHeight: Math.min(contentHeight, 240)
                        clip: true
                        model: dialog.addable
                        delegate: addRow
                    }
                }
            }
        }

        ListView {
            id: memberList
            objectName: "memberList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: ChannelRules.matchingMembers(dialog.members, search.text)
            ScrollBar.vertical: ScrollBar {}
            delegate: MemberDetailRow {
                required property var modelData
                width: ListView.view.width
                member: modelData
                selfId: dialog.selfId
                actions: ChannelRules.rowActions(modelData, dialog.members, dialog.selfId, dialog.channelType)
                busy: updateRole.isLoading || removeMember.isLoading
                onRoleChosen: role => updateRole.trigger(Object.assign({ userId: modelData.user_id, role: role },
                                                                       dialog.target))
                onRemoveRequested: removeMember.trigger(Object.assign({ userId: modelData.user_id }, dialog.target))
                onLeaveRequested: leave.open()
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: memberQuery.isSuccess && memberList.count === 0 && search.text.trim() !== ""
                text: qsTr("No members match \u201c%1\u201d.").arg(search.text)
                color: Style.mutedText
                font.pixelSize: 13
            }
        }
    }

    LeaveChannelDialog {
        id: leave
        orgId: dialog.orgId
        channel: dialog.channel
        onLeft: dialog.close()
    }
}
