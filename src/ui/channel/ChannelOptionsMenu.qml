import QtQuick
import QtQuick.Controls
import Vantu.Channel
import Vantu.Components

// "Channel options": mute, edit, archive, leave and delete, each shown only where it applies.
IconButton {
    id: options
    required property ChannelConversation conversation
    property string orgId

    readonly property var channel: conversation.channel
    readonly property bool direct: channel.type === "dm" || channel.type === "group_dm"
    readonly property var membership: conversation.ownMembership
    readonly property bool muted: membership.is_muted === true
    readonly property bool canDelete: !direct && (membership.role === "owner" || membership.role === "admin")
    readonly property var target: ({ orgId: options.orgId, channelId: channel.id })
    signal editRequested()

    label: qsTr("Channel options")
    glyph: "\u22ef"
    onClicked: menu.popup(options, options.width - menu.width, options.height + 6)

    component OptionItem: MenuItem {
        id: item
        property bool destructive: false
        implicitHeight: visible ? 32 : 0
        contentItem: Text {
            textFormat: Text.PlainText
            leftPadding: 4
            text: item.text
            color: !item.enabled ? Style.mutedText : (item.destructive ? Style.danger : Style.text)
            font.pixelSize: 13
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 6
            color: item.highlighted && item.enabled ? Style.hover : "transparent"
        }
    }

    Mutation {
        id: mute
        endpoint: "updateChannelMember"
        property bool muting: false
        onFinished: result => {
            if (!result.ok)
                App.toasts.error(qsTr("Couldn't update notification settings."))
            else
                App.toasts.success(muting ? qsTr("Notifications muted.") : qsTr("Notifications on."))
        }
    }
    Mutation {
        id: archive
        endpoint: "archiveChannel"
        onFinished: result => result.ok ? App.toasts.success(qsTr("Channel archived."))
                                        : App.toasts.error(qsTr("Couldn't archive that channel."))
    }
    Mutation {
        id: unarchive
        endpoint: "unarchiveChannel"
    }

    Menu {
        id: menu
        width: 220
        padding: 4
        background: Rectangle {
            radius: 8
            color: Style.raised
            border.color: Style.border
        }
        OptionItem {
            text: options.muted ? qsTr("Unmute notifications") : qsTr("Mute notifications")
            onTriggered: {
                mute.muting = !options.muted
                mute.trigger(Object.assign({ userId: options.conversation.currentUserId, is_muted: !options.muted },
                                           options.target))
            }
        }
        OptionItem {
            text: qsTr("Edit channel")
            visible: !options.direct
            onTriggered: options.editRequested()
        }
        OptionItem {
            text: qsTr("Archive channel")
            visible: !options.direct && options.channel.is_archived !== true
            onTriggered: archive.trigger(options.target)
        }
        OptionItem {
            text: qsTr("Unarchive channel")
            visible: !options.direct && options.channel.is_archived === true
            onTriggered: unarchive.trigger(options.target)
        }
        OptionItem {
            text: options.direct ? qsTr("Leave conversation") : qsTr("Leave channel")
            visible: options.channel.type !== "public"
            onTriggered: leave.open()
        }
        OptionItem {
            text: qsTr("Delete channel")
            destructive: true
            visible: options.canDelete
            onTriggered: remove.open()
        }
    }

    ChannelConfirmation {
        id: leave
        readonly property string name: options.channel.name || ""
        title: options.direct ? qsTr("Leave conversation") : qsTr("Leave channel")
        text: name !== "" ? qsTr("You'll no longer see messages in #%1 unless you're re-added or rejoin.").arg(name)
                          : qsTr("You'll no longer see messages in this conversation.")
        confirmText: qsTr("Leave")
        endpoint: "removeChannelMember"
        args: Object.assign({ userId: options.conversation.currentUserId }, options.target)
        successText: name !== "" ? qsTr("You left #%1.").arg(name) : qsTr("You left the conversation.")
        failureText: qsTr("Couldn't leave that channel.")
    }
    ChannelConfirmation {
        id: remove
        readonly property string name: options.channel.name || ""
        title: qsTr("Delete channel")
        text: name !== ""
              ? qsTr("#%1 and its message history will be permanently deleted for everyone. This can't be undone.").arg(name)
              : qsTr("This channel and its message history will be permanently deleted for everyone. This can't be undone.")
        confirmText: qsTr("Delete channel")
        endpoint: "deleteChannel"
        args: options.target
        successText: name !== "" ? qsTr("#%1 deleted.").arg(name) : qsTr("Channel deleted.")
        failureText: qsTr("Couldn't delete that channel.")
    }
}
