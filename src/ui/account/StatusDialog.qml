pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs
import Vantu.Account

// Setting the user's status: an emoji and a line of text, filled from the server each time it opens.
DialogFrame {
    id: dialog
    readonly property var presets: [
        { emoji: "💬", text: qsTr("In a meeting") },
        { emoji: "🏝️", text: qsTr("On vacation") },
        { emoji: "🎯", text: qsTr("Focusing") },
        { emoji: "🍔", text: qsTr("Out for lunch") }
    ]
    readonly property bool busy: saveStatus.isLoading || clearStatus.isLoading

    title: qsTr("Set a status")
    description: qsTr("Let your team know what you're up to.")
    onOpened: {
        current.refetch()
        dialog.fill()
        textField.forceActiveFocus()
    }

    function fill() {
        const status = current.data || {}
        emojiField.text = typeof status.emoji === "string" ? status.emoji : ""
        textField.text = typeof status.status_text === "string" ? status.status_text : ""
    }

    Query {
        id: current
        endpoint: "getMyPresenceStatus"
        skip: !dialog.opened
        onDataChanged: if (dialog.opened) dialog.fill()
    }
    Mutation {
        id: saveStatus
        endpoint: "setMyPresenceStatus"
        onFinished: result => {
            if (!result.ok) {
                App.toasts.error(qsTr("Couldn't update your status."))
                return
            }
            App.toasts.success(qsTr("Status updated."))
            dialog.close()
        }
    }
    // Clearing fails silently.
    Mutation {
        id: clearStatus
        endpoint: "setMyPresenceStatus"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.preferredWidth: 72
            spacing: 6
            FieldLabel { text: qsTr("Emoji") }
            DialogTextField {
                id: emojiField
                objectName: "emojiField"
                Layout.fillWidth: true
                maximumLength: 8
                placeholderText: "💬"
                Accessible.name: qsTr("Emoji")
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            FieldLabel { text: qsTr("Status") }
            DialogTextField {
                id: textField
                objectName: "statusField"
                Layout.fillWidth: true
                maximumLength: 100
                placeholderText: qsTr("What's happening?")
                Accessible.name: qsTr("Status")
                onAccepted: saveButton.clicked()
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: dialog.presets
            ChoiceButton {
                required property var modelData
                text: modelData.emoji + "  " + modelData.text
                onClicked: {
                    emojiField.text = modelData.emoji
                    textField.text = modelData.text
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6
        ChoiceButton {
            text: qsTr("Clear status")
            enabled: !dialog.busy
            onClicked: {
                emojiField.text = ""
                textField.text = ""
                clearStatus.trigger(AccountRules.statusBody("", ""))
                dialog.close()
            }
        }
        Item { Layout.fillWidth: true }
        PrimaryButton {
            id: saveButton
            text: saveStatus.isLoading ? qsTr("Saving…") : qsTr("Save")
            enabled: !dialog.busy
            onClicked: saveStatus.trigger(AccountRules.statusBody(emojiField.text, textField.text))
        }
    }
}
