import QtQuick
import Vantu.Auth

// "Continue in browser": starts the flow's browser sign-in and shows that it waits.
AuthButton {
    required property SignInFlow flow
    objectName: "browserButton"
    text: flow.busy ? qsTr("Waiting for your browser…") : qsTr("Continue in browser")
    busy: flow.busy
    enabled: !flow.busy && !flow.working && flow.ready
    onClicked: flow.signInWithBrowser()
}
