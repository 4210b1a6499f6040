import QtQuick
import QtQuick.Controls
import Vantu.Shell
import Vantu.Components
import Vantu.Account

// The signed-in user's menu: who is signed in, the account dialogs and signing out.
Item {
    id: account
    implicitWidth: 34
    implicitHeight: 34
    readonly property var user: App.auth.user || ({})
    readonly property string displayName: user.full_name || user.email || "?"
    readonly property var onlineUserIds: App.session ? App.session.presence.onlineUserIds : []

    // A menu row in the window's colours; `destructive` draws it in the danger colour.
    component AccountMenuItem: MenuItem {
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
    component AccountMenuSeparator: MenuSeparator {
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle { implicitHeight: 1; color: Style.border }
    }

    AuthActions { id: actions; operations: App.authOperations }
    StatusDialog { id: statusDialog }
    ProfileDialog { id: profileDialog }
    PreferencesDialog { id: preferencesDialog }

    AbstractButton {
        id: button
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Account menu")
        contentItem: UserAvatar {
            size: "sm"
            name: account.displayName
            imageUrl: account.user.image || ""
            userId: account.user.id || ""
            showPresence: true
            onlineUserIds: account.onlineUserIds
        }
        background: null
        onClicked: menu.popup(button, button.width - menu.width, button.height + 6)
    }

    Menu {
        id: menu
        width: 240
        padding: 4
        background: Rectangle {
            radius: 8
            color: Style.raised
            border.color: Style.border
        }

        Row {
            padding: 8
            spacing: 10
            UserAvatar {
                anchors.verticalCenter: parent.verticalCenter
                size: "md"
                name: account.displayName
                imageUrl: account.user.image || ""
                userId: account.user.id || ""
                showPresence: true
                onlineUserIds: account.onlineUserIds
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: menu.availableWidth - 16 - 46
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: account.displayName
                    color: Style.text
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: !!account.user.email
                    text: account.user.email || ""
                    color: Style.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
        }
        AccountMenuSeparator {}
        // The status and preferences dialogs open over the menu; the menu is not closed first.
        AccountMenuItem { text: qsTr("Set a status"); onTriggered: statusDialog.open() }
        AccountMenuItem { text: qsTr("Edit profile"); onTriggered: profileDialog.open() }
        AccountMenuItem { text: qsTr("Preferences"); onTriggered: preferencesDialog.open() }
        AccountMenuSeparator {}
        AccountMenuItem {
            text: qsTr("Log out")
            destructive: true
            onTriggered: actions.logoutUser(() => App.router.replace("/login"))
        }
        // Without a tray icon there is no tray menu to quit from, and closing only minimises.
        AccountMenuItem {
            text: qsTr("Quit Vantu Chat")
            visible: !App.desktop.trayAvailable
            onTriggered: App.desktop.exit(0)
        }
    }
}
