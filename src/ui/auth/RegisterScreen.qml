import QtQuick
import Vantu.Components
import Vantu.Auth

// "/register": accounts are created in the browser; this screen only starts that.
AuthLayout {
    id: screen
    eyebrow: qsTr("Start free — no credit card")

    SignInFlow {
        id: signInFlow
        operations: App.authOperations
        auth: App.auth
        router: App.router
        desktop: App.desktop
        core: App.core
        toasts: App.toasts
    }

    ScreenHeading {
        width: parent.width
        heading: qsTr("Create your account")
        line: qsTr("We'll open your browser to finish setting up — then you're signed in here automatically.")
    }
    BrowserButton {
        width: parent.width
        flow: signInFlow
    }
    ScreenFooter {
        width: parent.width
        question: qsTr("Already have an account?")
        linkText: qsTr("Sign in")
        onActivated: signInFlow.followLink("/login")
    }
}
