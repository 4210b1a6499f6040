import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components

// The sidebar's top bar: the current organisation, and a menu to switch to another, invite people
// or create or join one.
AbstractButton {
    id: switcher
    // The current organisation's record; empty while the list does not hold it.
    property var organization: ({})
    property var organizations: []
    property bool canInvite: false
    signal inviteRequested()

    readonly property bool known: !!organization && typeof organization.id === "string" && organization.id !== ""
    readonly property string orgName: known && typeof organization.name === "string" ? organization.name : ""

    implicitHeight: 48
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: known ? orgName : qsTr("Workspace")
    onClicked: menu.popup(switcher, 8, switcher.height - 4)

    background: Rectangle {
        color: switcher.hovered ? Style.hover : "transparent"
    }
    contentItem: RowLayout {
        spacing: 8
        OrgAvatar {
            Layout.leftMargin: 12
            size: 24
            name: switcher.known ? switcher.orgName : "?"
            imageUrl: switcher.known ? switcher.organization.image || "" : ""
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: switcher.known ? switcher.orgName : qsTr("Workspace")
            color: Style.text
            font.pixelSize: 14
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Text {
            Layout.rightMargin: 12
            text: "\u2304"
            color: Style.mutedText
            font.pixelSize: 14
        }
    }

    Menu {
        id: menu
        objectName: "organizationMenu"
        width: 240
        padding: 4
        background: Rectangle {
            radius: 8
            color: Style.raised
            border.color: Style.border
        }

        Repeater {
            model: switcher.organizations
            SidebarMenuItem {
                required property var modelData
                text: typeof modelData.name === "string" ? modelData.name : ""
                showsAvatar: true
                avatarImage: typeof modelData.image === "string" ? modelData.image : ""
                // The layout follows the new organisation; the current route stays.
                onTriggered: App.workspace.setActiveOrg(modelData.id)
            }
        }
        MenuSeparator {
            topPadding: 4
            bottomPadding: 4
            contentItem: Rectangle { implicitWidth: 200; implicitHeight: 1; color: Style.border }
        }
        SidebarMenuItem {
            text: qsTr("Invite people")
            visible: switcher.canInvite
            // The invite dialog opens over the menu; the menu is not closed first.
            onTriggered: switcher.inviteRequested()
        }
        SidebarMenuItem {
            text: qsTr("Create or join a workspace")
            onTriggered: App.router.push("/onboarding")
        }
    }
}
