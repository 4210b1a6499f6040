import QtQuick
import Vantu.Components
import Vantu.Auth

// "/register": accounts are created in the browser; this screen only starts that.
AuthLayout {
    id: screen
    eyebrow: "Start free — no credit card"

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
        heading: "Create your account"
        line: "We'll open your browser to finish setting up — then you're signed in here automatically."
    }
    BrowserButton {
        width: parent.width
        flow: signInFlow
    }
    ScreenFooter {
        width: parent.width
        question: "Already have an account?"
        linkText: "Sign in"
        onActivated: signInFlow.followLink("/login")
    }
}
