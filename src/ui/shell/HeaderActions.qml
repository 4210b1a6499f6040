import QtQuick
import Vantu.Shell
import Vantu.Components

// The cluster at the right end of every chat screen's header.
Row {
    spacing: 4
    NotificationBell {}
    IconButton {
        // The resolved theme is known from the first frame, so no placeholder is needed.
        label: App.view.dark ? qsTr("Switch to light mode") : qsTr("Switch to dark mode")
        glyph: App.view.dark ? "\u2600" : "\u263e"
        onClicked: App.view.toggleTheme()
    }
    AccountMenu {}
}
