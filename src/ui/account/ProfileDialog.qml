import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs

// Editing how the user appears: name, title, phone and avatar. The e-mail address is shown, not edited.
DialogFrame {
    id: dialog
    readonly property var user: App.auth.user || ({})

    title: qsTr("Edit profile")
    description: qsTr("Update how you appear to your team.")
    onOpened: {
        dialog.fill()
        nameField.forceActiveFocus()
    }
    onUserChanged: if (dialog.opened) dialog.fill()

    function fill() {
        nameField.text = dialog.user.full_name || ""
        titleField.text = dialog.user.title || ""
        phoneField.text = dialog.user.phone || ""
    }

    Mutation {
        id: updateMe
        endpoint: "updateMe"
        onFinished: result => {
            if (!result.ok) {
                App.toasts.error(qsTr("Couldn't update your profile."))
                return
            }
            App.auth.replaceUser(result.data)
            dialog.close()
            App.toasts.success(qsTr("Profile updated."))
        }
    }
    Mutation {
        id: uploadAvatar
        endpoint: "uploadAvatar"
        onFinished: result => {
            if (!result.ok) {
                App.toasts.error(qsTr("Couldn't upload that image."))
                return
            }
            App.auth.replaceUser(result.data)
            App.toasts.success(qsTr("Avatar updated."))
        }
    }
    // A new chooser for each pick, so the previous choice never lingers.
    Component {
        id: chooserComponent
        ChannelIconChooser {}
    }
    function chooseAvatar() {
        const chooser = chooserComponent.createObject(dialog)
        chooser.picked.connect((path, url) => {
            uploadAvatar.trigger({ file: path })
            chooser.destroy()
        })
        chooser.open()
    }

    RowLayout {
        spacing: 14
        AbstractButton {
            id: avatarButton
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            enabled: !uploadAvatar.isLoading
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Change avatar")
            onClicked: dialog.chooseAvatar()
            contentItem: UserAvatar {
                size: "lg"
                name: dialog.user.full_name || dialog.user.email || "?"
                imageUrl: dialog.user.image || ""
                userId: dialog.user.id || ""
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "#80000000"
                    visible: avatarButton.hovered && avatarButton.enabled
                    Text {
                        anchors.centerIn: parent
                        text: "📷"
                        font.pixelSize: 18
                    }
                }
            }
            background: null
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: uploadAvatar.isLoading ? qsTr("Uploading…") : qsTr("Click your photo to change it")
            color: Style.mutedText
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }

    FieldLabel { text: qsTr("Full name") }
    DialogTextField {
        id: nameField
        Layout.fillWidth: true
        Layout.topMargin: -8
        maximumLength: 255
        Accessible.name: qsTr("Full name")
    }
    FieldLabel { text: qsTr("Title") }
    DialogTextField {
        id: titleField
        Layout.fillWidth: true
        Layout.topMargin: -8
        maximumLength: 255
        placeholderText: qsTr("e.g. Product Designer")
        Accessible.name: qsTr("Title")
    }
    FieldLabel { text: qsTr("Phone") }
    DialogTextField {
        id: phoneField
        Layout.fillWidth: true
        Layout.topMargin: -8
        maximumLength: 50
        Accessible.name: qsTr("Phone")
    }
    FieldLabel { text: qsTr("Email") }
    DialogTextField {
        Layout.fillWidth: true
        Layout.topMargin: -8
        opacity: 0.6
        enabled: false
        text: dialog.user.email || ""
        Accessible.name: qsTr("Email")
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6
        Item { Layout.fillWidth: true }
        PrimaryButton {
            text: updateMe.isLoading ? qsTr("Saving…") : qsTr("Save")
            enabled: !updateMe.isLoading
            // The request trims each field and sends an empty one as null.
            onClicked: updateMe.trigger({ full_name: nameField.text, title: titleField.text, phone: phoneField.text })
        }
    }
}
