pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs
import Vantu.Account

// Inviting people to the organisation by e-mail, and the invitations still waiting for an answer.
DialogFrame {
    id: dialog
    property string orgId
    // Kept while the dialog stays mounted.
    property string roleId
    readonly property var roles: AccountRules.offeredRoles(roleQuery.data)
    readonly property var invitations: Array.isArray(invitationQuery.data) ? invitationQuery.data : []
    readonly property bool canSend: !createInvitation.isLoading && emailField.text.trim() !== "" && dialog.roleId !== ""

    title: qsTr("Invite people")
    description: qsTr("Send an email invitation to join this workspace.")
    onOpened: {
        dialog.chooseRole()
        emailField.forceActiveFocus()
    }
    onRolesChanged: if (dialog.opened) dialog.chooseRole()
    // Another organisation has other roles.
    onOrgIdChanged: dialog.roleId = ""

    function chooseRole() {
        if (dialog.roleId === "")
            dialog.roleId = AccountRules.preselectedRoleId(roleQuery.data)
    }
    function submit() {
        if (!dialog.canSend)
            return
        createInvitation.trigger({ orgId: dialog.orgId, email: emailField.text, role_id: dialog.roleId })
    }

    Query {
        id: roleQuery
        endpoint: "listRoles"
        args: ({ orgId: dialog.orgId })
        skip: !dialog.opened || dialog.orgId === ""
    }
    Query {
        id: invitationQuery
        endpoint: "listInvitations"
        args: ({ orgId: dialog.orgId })
        skip: !dialog.opened || dialog.orgId === ""
    }
    Mutation {
        id: createInvitation
        endpoint: "createInvitation"
        onFinished: result => {
            if (!result.ok) {
                App.toasts.error(AccountRules.inviteFailureText(result.error || {}))
                return
            }
            emailField.text = ""
            App.toasts.success(qsTr("Invitation sent to %1.").arg((result.data && result.data.email) || ""))
        }
    }
    // Cancelling says nothing either way.
    Mutation {
        id: cancelInvitation
        endpoint: "cancelInvitation"
    }

    FieldLabel { text: qsTr("Email") }
    DialogTextField {
        id: emailField
        objectName: "inviteEmail"
        Layout.fillWidth: true
        Layout.topMargin: -8
        placeholderText: qsTr("teammate@example.com")
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        Accessible.name: qsTr("Email")
        onAccepted: dialog.submit()
    }
    FieldLabel { text: qsTr("Role") }
    DialogComboBox {
        id: roleBox
        Layout.fillWidth: true
        Layout.topMargin: -8
        model: dialog.roles
        textRole: "name"
        valueRole: "id"
        currentIndex: dialog.roles.findIndex(role => role.id === dialog.roleId)
        placeholder: qsTr("Role")
        Accessible.name: qsTr("Role")
        onActivated: index => dialog.roleId = dialog.roles[index].id
    }
    PrimaryButton {
        Layout.fillWidth: true
        text: createInvitation.isLoading ? qsTr("Sending…") : qsTr("Send invitation")
        enabled: dialog.canSend
        onClicked: dialog.submit()
    }

    FieldLabel {
        visible: dialog.invitations.length > 0
        text: qsTr("Pending invitations")
    }
    ListView {
        Layout.fillWidth: true
        Layout.topMargin: -8
        Layout.preferredHeight: Math.min(contentHeight, 200)
        visible: dialog.invitations.length > 0
        clip: true
        model: dialog.invitations
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: RowLayout {
            id: row
            required property var modelData
            width: ListView.view.width
            height: 44
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.modelData.email || ""
                    color: Style.text
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.modelData.role_name || ""
                    color: Style.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
            IconButton {
                visible: typeof row.modelData.token === "string" && row.modelData.token !== ""
                label: qsTr("Copy invite link")
                glyph: "🔗"
                onClicked: {
                    AccountRules.copyToClipboard(AccountRules.inviteLink(row.modelData.token))
                    App.toasts.success(qsTr("Invite link copied."))
                }
            }
            IconButton {
                label: qsTr("Cancel invitation")
                glyph: "\u2715"
                onClicked: cancelInvitation.trigger({ orgId: dialog.orgId, invitationId: row.modelData.id })
            }
        }
    }
}
