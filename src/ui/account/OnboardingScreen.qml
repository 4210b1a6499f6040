pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Auth
import Vantu.ChannelDialogs
import Vantu.Account

// "/onboarding": choose one of the user's workspaces or create a new one.
AuthLayout {
    id: screen
    readonly property var organizations: Array.isArray(orgs.data) ? orgs.data : []

    eyebrow: qsTr("One more step")

    function choose(orgId) {
        App.workspace.setActiveOrg(orgId)
        App.router.push("/chat")
    }
    function create() {
        if (nameField.text.trim() === "" || createOrg.isLoading)
            return
        createOrg.trigger({ name: nameField.text, slug: AccountRules.workspaceSlug(nameField.text) })
    }

    Query {
        id: orgs
        endpoint: "listOrganizations"
    }
    Mutation {
        id: createOrg
        endpoint: "createOrganization"
        onFinished: result => {
            if (!result.ok || !result.data || !result.data.id) {
                App.toasts.error(qsTr("Couldn't create that workspace — try a different name."))
                return
            }
            if (App.session)
                App.session.workspace.addCreatedOrganization(result.data)
            App.toasts.success(qsTr("%1 is ready.").arg(result.data.name || ""))
            screen.choose(result.data.id)
        }
    }

    ScreenHeading {
        width: parent.width
        heading: qsTr("Choose a workspace")
        line: qsTr("Pick where you'll chat, or start a new one.")
    }

    Spinner {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 28
        visible: orgs.isLoading
    }

    Column {
        width: parent.width
        spacing: Style.rem * 0.5
        visible: screen.organizations.length > 0
        Repeater {
            model: screen.organizations
            AbstractButton {
                id: orgButton
                required property var modelData
                width: parent.width
                implicitHeight: Style.rem * 3.5
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name || ""
                onClicked: screen.choose(modelData.id)
                background: Rectangle {
                    radius: Style.radius
                    color: orgButton.hovered ? Style.hover : Style.raised
                    border.color: Style.border
                }
                contentItem: Row {
                    leftPadding: Style.rem * 0.75
                    spacing: Style.rem * 0.75
                    OrgAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 36
                        name: orgButton.modelData.name || ""
                        imageUrl: orgButton.modelData.image || ""
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            textFormat: Text.PlainText
                            text: orgButton.modelData.name || ""
                            color: Style.text
                            font.pixelSize: Style.rem * 0.95
                            font.weight: Font.DemiBold
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: orgButton.modelData.slug || ""
                            color: Style.mutedText
                            font.pixelSize: Style.rem * 0.8
                        }
                    }
                }
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        topPadding: Style.rem * 0.5
        text: screen.organizations.length > 0 ? qsTr("Or create a new workspace") : qsTr("Create your workspace")
        color: Style.text
        font.pixelSize: Style.rem * 0.9
        font.weight: Font.DemiBold
    }
    DialogTextField {
        id: nameField
        objectName: "workspaceName"
        width: parent.width
        placeholderText: qsTr("Acme Inc.")
        enabled: !createOrg.isLoading
        Accessible.name: qsTr("Workspace name")
        onAccepted: screen.create()
    }
    AuthButton {
        width: parent.width
        text: createOrg.isLoading ? qsTr("Creating…") : qsTr("Create workspace")
        busy: createOrg.isLoading
        enabled: !createOrg.isLoading && nameField.text.trim() !== ""
        onClicked: screen.create()
    }
}
