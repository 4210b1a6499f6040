import QtQuick
import QtQuick.Controls
import Vantu.Shell
import Vantu.Components

// The signed-in user's menu: who is signed in, the account dialogs and signing out.
Item {
    id: account
    implicitWidth: 34
    implicitHeight: 34
    readonly property var user: App.auth.user
    readonly property string displayName: user.full_name || user.email || "?"

    AuthActions { id: actions; operations: App.authOperations }

    AbstractButton {
        id: button
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: "Account menu"
        contentItem: UserAvatar {
            size: "sm"
            name: account.displayName
            imageUrl: account.user.image || ""
            userId: account.user.id || ""
            showPresence: true
            onlineUserIds: App.store.presence ? App.store.presence.onlineUserIds : []
        }
        background: null
        onClicked: menu.popup(button, button.width - menu.width, button.height + 6)
    }

    Menu {
        id: menu
        MenuItem {
            enabled: false
            text: account.displayName + (account.user.email ? "\n" + account.user.email : "")
        }
        MenuSeparator {}
        // The status, profile and preferences dialogs come with the account dialogs.
        MenuItem { text: "Set a status"; enabled: false }
        MenuItem { text: "Edit profile"; enabled: false }
        MenuItem { text: "Preferences"; enabled: false }
        MenuSeparator {}
        MenuItem {
            text: "Log out"
            onTriggered: actions.logoutUser(() => App.router.replace("/login"))
        }
        // Without a tray icon there is no tray menu to quit from, and closing only minimises.
        MenuItem {
            text: "Quit Vantu Chat"
            visible: !App.desktop.trayAvailable
            height: visible ? implicitHeight : 0
            onTriggered: App.desktop.exit(0)
        }
    }
}
