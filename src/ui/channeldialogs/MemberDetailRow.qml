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

    // The role button with its menu, as a type of its own: ids inside the row's content would
    // keep that content from being deferred.
    component RoleControl: RowButton {
        id: control
        property string role
        signal chosen(string role)
        text: role.charAt(0).toUpperCase() + role.slice(1) + " \u25be"
        onClicked: menu.popup(control, 0, control.height + 4)
        Menu {
            id: menu
            padding: 4
            background: Rectangle {
                implicitWidth: 140
                radius: 8
                color: Style.raised
                border.color: Style.border
            }
            RoleItem {
                text: qsTr("Member")
                enabled: control.role !== "member"
                onTriggered: control.chosen("member")
            }
            RoleItem {
                text: qsTr("Admin")
                enabled: control.role !== "admin"
                onTriggered: control.chosen("admin")
            }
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
                text: row.member.user_id === row.selfId ? qsTr("%1 (you)").arg(row.name) : row.name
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
        RoleControl {
            objectName: "roleButton"
            visible: row.actions.roleControl === true
            enabled: !row.busy
            role: row.role
            onChosen: role => row.roleChosen(role)
        }
        Text {
            objectName: "managerBadge"
            visible: row.actions.managerBadge === true
            leftPadding: 6
            rightPadding: 6
            topPadding: 2
            bottomPadding: 2
            text: qsTr("Channel Manager")
            color: Style.accent
            font.pixelSize: 11
            font.weight: Font.DemiBold
            Rectangle {
                anchors.fill: parent
                z: -1
                radius: 6
                color: Qt.rgba(Style.accent.r, Style.accent.g, Style.accent.b, 0.15)
            }
        }
        RowButton {
            objectName: "leaveButton"
            visible: row.actions.leave === true
            text: qsTr("Leave channel")
            destructive: true
            onClicked: row.leaveRequested()
        }
        RowButton {
            objectName: "removeButton"
            visible: row.actions.remove === true && row.hovered
            enabled: !row.busy
            text: qsTr("Remove member")
            destructive: true
            onClicked: row.removeRequested()
        }
    }
}
