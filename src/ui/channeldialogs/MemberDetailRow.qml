import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs

// One member in the details dialog: avatar, name and e-mail, then the role control, the manager
// badge, "Leave channel" on one's own row, or "Remove member" on hover, as `actions` allows.
ItemDelegate {
    id: row
    property var member: ({})
    property string selfId
    // {roleControl, managerBadge, leave, remove}.
    property var actions: ({})
    property bool busy: false
    signal roleChosen(string role)
    signal removeRequested()
    signal leaveRequested()

    readonly property string name: member.full_name || member.email || ""
    readonly property string role: member.role || "member"

    hoverEnabled: true
    padding: 6
    Accessible.name: name
    background: Rectangle {
        radius: 6
        color: row.hovered ? Style.hover : "transparent"
    }

    component RowButton: AbstractButton {
        id: button
        property bool destructive: false
        hoverEnabled: true
        padding: 4
        leftPadding: 8
        rightPadding: 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: Rectangle {
            radius: 6
            color: button.hovered ? Style.raised : "transparent"
            border.color: Style.border
        }
        contentItem: Text {
            textFormat: Text.PlainText
            text: button.text
            color: button.destructive ? Style.danger : Style.text
            font.pixelSize: 12
        }
    }

    component RoleItem: MenuItem {
        id: item
        implicitHeight: 30
        contentItem: Text {
            textFormat: Text.PlainText
            leftPadding: 4
            text: item.text
            color: item.enabled ? Style.text : Style.mutedText
            font.pixelSize: 13
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: item.highlighted && item.enabled ? Style.hover : "transparent"
        }
    }

    contentItem: RowLayout {
        spacing: 10
        MemberAvatar {
            member: row.member
            size: "sm"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.name + (row.member.user_id === row.selfId ? " (you)" : "")
                color: Style.text
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: !!row.member.full_name && !!row.member.email
                text: row.member.email || ""
                color: Style.mutedText
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        RowButton {
            id: roleButton
            objectName: "roleButton"
            visible: row.actions.roleControl === true
            enabled: !row.busy
            text: row.role.charAt(0).toUpperCase() + row.role.slice(1) + " \u25be"
            onClicked: roleMenu.popup(roleButton, 0, roleButton.height + 4)
            Menu {
                id: roleMenu
                padding: 4
                background: Rectangle {
                    implicitWidth: 140
                    radius: 8
                    color: Style.raised
                    border.color: Style.border
                }
                RoleItem {
                    text: "Member"
                    enabled: row.role !== "member"
                    onTriggered: row.roleChosen("member")
                }
                RoleItem {
                    text: "Admin"
                    enabled: row.role !== "admin"
                    onTriggered: row.roleChosen("admin")
                }
            }
        }
        Rectangle {
            objectName: "managerBadge"
            visible: row.actions.managerBadge === true
            implicitWidth: badgeText.implicitWidth + 12
            implicitHeight: badgeText.implicitHeight + 4
            radius: 6
            color: Qt.rgba(Style.accent.r, Style.accent.g, Style.accent.b, 0.15)
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: "Channel Manager"
                color: Style.accent
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        RowButton {
            objectName: "leaveButton"
            visible: row.actions.leave === true
            text: "Leave channel"
            destructive: true
            onClicked: row.leaveRequested()
        }
        RowButton {
            objectName: "removeButton"
            visible: row.actions.remove === true && row.hovered
            enabled: !row.busy
            text: "Remove member"
            destructive: true
            onClicked: row.removeRequested()
        }
    }
}
