import QtQuick
import Vantu.Components
import Vantu.Auth
import Vantu.Account

// "/invite/:token": joins the workspace the link invites to. Signed out, the link waits for sign-in.
AuthLayout {
    id: screen
    // Held as a plain value: the tooling sees the router's map as having no members.
    readonly property var routeParams: App.router.params
    readonly property string token: routeParams.token || ""
    readonly property bool signedOut: App.sessionGate && App.sessionGate.state === SessionGate.SignedOut
    readonly property bool failed: acceptance.state === InvitationAcceptance.Failed

    eyebrow: qsTr("You've been invited")

    InvitationAcceptance {
        id: acceptance
        workspace: App.workspace
        onJoined: {
            App.toasts.success(qsTr("You've joined the workspace."))
            App.router.replace("/chat")
        }
    }

    function proceed() {
        if (screen.signedOut)
            App.router.replace("/login?redirect=" + encodeURIComponent("/invite/" + screen.token))
        else if (acceptance.cache)
            acceptance.accept(screen.token)
    }
    Component.onCompleted: proceed()
    onSignedOutChanged: proceed()
    Connections {
        target: acceptance
        function onCacheChanged() { screen.proceed() }
    }

    Column {
        width: parent.width
        spacing: Style.rem
        visible: !screen.failed
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 28
        }
        ScreenHeading {
            width: parent.width
            heading: qsTr("Joining the workspace…")
            line: qsTr("One moment while we set things up.")
        }
    }
    Column {
        width: parent.width
        spacing: Style.rem
        visible: screen.failed
        Text {
            text: "⚠"
            color: Style.danger
            font.pixelSize: Style.rem * 2
        }
        ScreenHeading {
            width: parent.width
            heading: qsTr("Couldn't accept the invitation")
            line: acceptance.errorText
        }
        AuthButton {
            width: parent.width
            text: qsTr("Go to your workspace")
            onClicked: App.router.push("/chat")
        }
    }
}
