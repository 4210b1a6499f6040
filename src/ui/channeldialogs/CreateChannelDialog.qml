pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Emoji
import Vantu.ChannelDialogs

// Creating a channel: a normalised name, an icon, a topic and, for a private channel, its first
// members. What was typed stays when the dialog is closed; a successful create starts it over.
DialogFrame {
    id: dialog
    property string orgId: App.session ? App.session.workspace.orgId : ""

    property string iconEmoji
    property string iconPath
    property url iconPreview
    property bool makePrivate: false
    // Kept while the switch is off, sent only for a private channel.
    property var selectedIds: []
    // The created channel while its icon uploads.
    property var created: null

    readonly property bool nameValid: ChannelRules.isValidName(nameField.text)
    readonly property var otherMembers: ChannelRules.otherOrgMembers(memberQuery.data, App.auth.userId)

    title: qsTr("Create a channel")
    description: qsTr("Channels are where your team communicates around a topic.")
    onOpened: nameField.forceActiveFocus()

    Query {
        id: memberQuery
        endpoint: "listOrgMembers"
        args: ({ orgId: dialog.orgId })
        skip: !dialog.opened || dialog.orgId === ""
    }
    Mutation {
        id: createChannel
        endpoint: "createChannel"
        onFinished: result => {
            if (!result.ok || !result.data || !result.data.id) {
                const body = result.error ? result.error.data : null
                const message = body && typeof body.message === "string" && body.message !== "" ? body.message : ""
                App.toasts.error(message !== "" ? message : qsTr("Couldn't create that channel."))
                return
            }
            if (dialog.iconPath === "") {
                dialog.finish(result.data)
                return
            }
            dialog.created = result.data
            uploadIcon.trigger({ orgId: dialog.orgId, channelId: result.data.id, file: dialog.iconPath })
        }
    }
    Mutation {
        id: uploadIcon
        endpoint: "uploadChannelIcon"
        onFinished: result => {
            if (!result.ok)
                App.toasts.error(qsTr("Channel created, but the icon upload failed."))
            const channel = dialog.created
            dialog.created = null
            if (channel)
                dialog.finish(channel)
        }
    }
    ChannelIconChooser {
        id: chooser
        onPicked: (path, url) => {
            dialog.iconPath = path
            dialog.iconPreview = url
            dialog.iconEmoji = ""
        }
    }

    function toggleMember(userId) {
        const ids = dialog.selectedIds.slice()
        const at = ids.indexOf(userId)
        if (at >= 0)
            ids.splice(at, 1)
        else
            ids.push(userId)
        dialog.selectedIds = ids
    }
    function submit() {
        if (!dialog.nameValid || createChannel.isLoading || uploadIcon.isLoading)
            return
        createChannel.trigger(ChannelRules.createArgs(dialog.orgId, nameField.text, dialog.makePrivate, topicField.text,
                                                      dialog.selectedIds, dialog.iconEmoji))
    }
    function finish(channel) {
        App.toasts.success(qsTr("#%1 created.").arg(channel.name || ""))
        dialog.close()
        nameField.text = ""
        topicField.text = ""
        dialog.makePrivate = false
        dialog.selectedIds = []
        dialog.iconEmoji = ""
        dialog.iconPath = ""
        dialog.iconPreview = ""
        App.router.push("/chat/" + channel.id)
    }

    FieldLabel { text: qsTr("Name") }
    DialogTextField {
        id: nameField
        objectName: "nameField"
        Layout.fillWidth: true
        Layout.topMargin: -8
        placeholderText: qsTr("e.g. launch-planning")
        invalid: text !== "" && !dialog.nameValid
        Accessible.name: qsTr("Name")
        onTextEdited: {
            const normalised = ChannelRules.normaliseName(text)
            if (normalised === text)
                return
            // Keep the cursor after what was typed before it.
            const cursor = ChannelRules.normaliseName(text.substring(0, cursorPosition)).length
            text = normalised
            cursorPosition = cursor
        }
        onAccepted: dialog.submit()
    }
    Text {
        objectName: "nameHint"
        Layout.fillWidth: true
        Layout.topMargin: -8
        text: qsTr("Lowercase letters, digits and hyphens. Must start with a letter.")
        color: nameField.invalid ? Style.danger : Style.mutedText
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    FieldLabel { text: qsTr("Icon") }
    RowLayout {
        Layout.topMargin: -8
        spacing: 8
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 8
            color: Style.raised
            border.color: Style.border
            Image {
                anchors.fill: parent
                anchors.margins: 4
                visible: dialog.iconPath !== ""
                source: dialog.iconPreview
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            EmojiGlyph {
                anchors.centerIn: parent
                visible: dialog.iconPath === "" && dialog.iconEmoji !== ""
                emoji: dialog.iconEmoji
                size: 22
            }
            Text {
                anchors.centerIn: parent
                visible: dialog.iconPath === "" && dialog.iconEmoji === ""
                text: "#"
                color: Style.mutedText
                font.pixelSize: 20
            }
        }
        ChoiceButton {
            text: qsTr("Default")
            chosen: dialog.iconPath === "" && dialog.iconEmoji === ""
            onClicked: { dialog.iconEmoji = ""; dialog.iconPath = ""; dialog.iconPreview = "" }
        }
        ChoiceButton {
            id: emojiButton
            text: qsTr("Emoji")
            chosen: dialog.iconEmoji !== ""
            onClicked: emojiPopup.open()
            Popup {
                id: emojiPopup
                y: emojiButton.height + 4
                padding: 0
                background: null
                EmojiPicker {
                    onPicked: emoji => {
                        dialog.iconEmoji = emoji
                        dialog.iconPath = ""
                        dialog.iconPreview = ""
                        emojiPopup.close()
                    }
                }
            }
        }
        ChoiceButton {
            text: qsTr("Upload image")
            chosen: dialog.iconPath !== ""
            onClicked: chooser.open()
        }
    }
    Text {
        Layout.topMargin: -8
        text: qsTr("Shown everywhere instead of \"#\".")
        color: Style.mutedText
        font.pixelSize: 12
    }

    FieldLabel { text: qsTr("Topic (optional)") }
    DialogTextArea {
        id: topicField
        Layout.fillWidth: true
        Layout.topMargin: -8
        lines: 2
        placeholderText: qsTr("What's this channel about?")
        Accessible.name: qsTr("Topic")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            FieldLabel { text: qsTr("Make private") }
            Text {
                Layout.fillWidth: true
                text: qsTr("Only invited members can view it. Public channels include everyone in the org automatically.")
                color: Style.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        Switch {
            id: privateSwitch
            objectName: "privateSwitch"
            checked: dialog.makePrivate
            onToggled: dialog.makePrivate = checked
            Accessible.name: qsTr("Make private")
            indicator: Rectangle {
                implicitWidth: 36
                implicitHeight: 20
                radius: 10
                color: privateSwitch.checked ? Style.accent : Style.border
                Rectangle {
                    x: privateSwitch.checked ? parent.width - width - 2 : 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    radius: 8
                    color: "white"
                }
            }
        }
    }

    FieldLabel {
        visible: dialog.makePrivate
        text: qsTr("Add members (optional)")
    }
    ListView {
        objectName: "memberList"
        visible: dialog.makePrivate
        Layout.fillWidth: true
        Layout.topMargin: -8
        Layout.preferredHeight: Math.min(contentHeight, 160) + (count === 0 ? 40 : 0)
        clip: true
        model: dialog.otherMembers
        ScrollBar.vertical: ScrollBar {}
        delegate: MemberChoiceRow {
            required property var modelData
            width: ListView.view.width
            member: modelData
            picked: dialog.selectedIds.indexOf(modelData.user_id) >= 0
            onClicked: dialog.toggleMember(modelData.user_id)
        }
        Text {
            anchors.centerIn: parent
            visible: memberQuery.isSuccess && parent.count === 0
            text: qsTr("No other members in this org yet.")
            color: Style.mutedText
            font.pixelSize: 13
        }
    }

    PrimaryButton {
        objectName: "createButton"
        Layout.alignment: Qt.AlignRight
        text: createChannel.isLoading || uploadIcon.isLoading ? qsTr("Creating…") : qsTr("Create channel")
        enabled: dialog.nameValid && !createChannel.isLoading && !uploadIcon.isLoading
        onClicked: dialog.submit()
    }
}
