import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs

// Editing a channel's name, topic and description. The fields are filled once, when the dialog
// is created, and sent as typed.
DialogFrame {
    id: dialog
    property string orgId: App.session ? App.session.workspace.orgId : ""
    property var channel: ({})

    title: qsTr("Edit #%1").arg(channel && channel.name ? channel.name : "")

    Component.onCompleted: {
        nameField.text = dialog.channel.name || ""
        topicField.text = dialog.channel.topic || ""
        descriptionField.text = dialog.channel.description || ""
    }

    Mutation {
        id: update
        endpoint: "updateChannel"
        onFinished: result => {
            if (!result.ok) {
                App.toasts.error(qsTr("Couldn't update that channel."))
                return
            }
            dialog.close()
            App.toasts.success(qsTr("Channel updated."))
        }
    }

    FieldLabel { text: qsTr("Name") }
    DialogTextField {
        id: nameField
        objectName: "nameField"
        Layout.fillWidth: true
        Layout.topMargin: -8
        Accessible.name: qsTr("Name")
    }
    FieldLabel { text: qsTr("Topic") }
    DialogTextField {
        id: topicField
        objectName: "topicField"
        Layout.fillWidth: true
        Layout.topMargin: -8
        Accessible.name: qsTr("Topic")
    }
    FieldLabel { text: qsTr("Description") }
    DialogTextArea {
        id: descriptionField
        objectName: "descriptionField"
        Layout.fillWidth: true
        Layout.topMargin: -8
        lines: 3
        Accessible.name: qsTr("Description")
    }
    PrimaryButton {
        objectName: "saveButton"
        Layout.alignment: Qt.AlignRight
        text: update.isLoading ? qsTr("Saving…") : qsTr("Save changes")
        enabled: !update.isLoading
        onClicked: update.trigger({ orgId: dialog.orgId, channelId: dialog.channel.id, name: nameField.text,
                                    topic: topicField.text, description: descriptionField.text })
    }
}
