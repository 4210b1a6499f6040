pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs
import Vantu.Account

// This device's preferences: notifications, zoom and the desktop behaviour. Changes apply at once.
DialogFrame {
    id: dialog
    readonly property var sounds: [
        { label: qsTr("Ping"), value: qsTr("ping") },
        { label: qsTr("Pop"), value: qsTr("pop") },
        { label: qsTr("Knock"), value: qsTr("knock") },
        { label: qsTr("Off"), value: qsTr("off") }
    ]
    readonly property int zoomPercent: Math.round(App.view.zoom * 100)

    title: qsTr("Preferences")
    description: qsTr("Notifications, appearance, and app behavior on this device.")
    // The system may have changed start at login behind our back.
    onOpened: launchSwitch.checked = App.desktop.isStartAtLoginEnabled()

    component SectionTitle: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        color: Style.mutedText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
    }
    // A setting's name and explanation on the left, its control on the right.
    component SettingRow: RowLayout {
        id: row
        property string name
        property string line
        default property alias control: slot.data
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: row.name
                color: Style.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: row.line !== ""
                text: row.line
                color: Style.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        Row {
            id: slot
            spacing: 6
        }
    }

    SectionTitle { text: qsTr("Notifications") }
    SettingRow {
        name: qsTr("Message notifications")
        line: qsTr("Alert me about new messages when I'm not looking at the channel.")
        Switch {
            objectName: "notificationsSwitch"
            checked: App.settings.notificationsEnabled
            Accessible.name: qsTr("Message notifications")
            // Desktop notifications need no permission here, so turning them on only sets the setting.
            onToggled: App.settings.setNotificationsEnabled(checked)
        }
    }
    SettingRow {
        name: qsTr("Notification sound")
        DialogComboBox {
            id: soundBox
            objectName: "soundBox"
            implicitWidth: 120
            enabled: App.settings.notificationsEnabled
            model: dialog.sounds
            textRole: "label"
            valueRole: "value"
            currentIndex: dialog.sounds.findIndex(sound => sound.value === App.settings.notificationSound)
            Accessible.name: qsTr("Notification sound")
            onActivated: index => {
                App.settings.setNotificationSound(dialog.sounds[index].value)
                AccountRules.previewSound(dialog.sounds[index].value)
            }
        }
    }

    SectionTitle { text: qsTr("Appearance") }
    SettingRow {
        name: qsTr("Zoom")
        line: qsTr("Scale the whole interface. Shortcut: Ctrl + / Ctrl − / Ctrl 0.")
        ChoiceButton {
            objectName: "zoomOut"
            text: "−"
            enabled: dialog.zoomPercent > 80
            Accessible.name: qsTr("Zoom out")
            onClicked: App.view.zoomOut()
        }
        ChoiceButton {
            objectName: "resetZoom"
            text: dialog.zoomPercent + "%"
            Accessible.name: qsTr("Reset zoom")
            onClicked: App.view.resetZoom()
        }
        ChoiceButton {
            objectName: "zoomIn"
            text: "+"
            enabled: dialog.zoomPercent < 140
            Accessible.name: qsTr("Zoom in")
            onClicked: App.view.zoomIn()
        }
    }

    SectionTitle { text: qsTr("Desktop") }
    SettingRow {
        name: qsTr("Keep running in the background")
        line: qsTr("When you close the window, Vantu stays in the tray and keeps receiving notifications.")
        Switch {
            checked: App.settings.runInBackground
            Accessible.name: qsTr("Keep running in the background")
            onToggled: {
                App.settings.setRunInBackground(checked)
                App.desktop.invokeSetRunInBackground({ value: checked })
            }
        }
    }
    SettingRow {
        name: qsTr("Launch on login")
        line: Qt.platform.os === "windows" ? qsTr("Start Vantu Chat when you sign in to Windows.")
                                           : qsTr("Start Vantu Chat when you sign in.")
        Switch {
            id: launchSwitch
            Accessible.name: qsTr("Launch on login")
            onToggled: {
                const requested = checked
                const error = App.desktop.setStartAtLogin(requested)
                launchSwitch.checked = error !== "" ? !requested : App.desktop.isStartAtLoginEnabled()
            }
        }
    }
}
