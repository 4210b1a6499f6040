import QtQuick
import Vantu.Shell
import Vantu.Components
import Vantu.Auth

// "/register": accounts are created in the browser; this screen only starts that.
AuthLayout {
    id: screen
    eyebrow: "Start free — no credit card"
    readonly property string redirect: browser.inAppPath(App.router.query.redirect || "")

    BrowserSignIn {
        id: browser
        desktop: App.desktop
        core: App.core
        operations: App.authOperations
        toasts: App.toasts
        router: App.router
        redirect: screen.redirect
    }

    ScreenHeading {
        width: parent.width
        heading: "Create your account"
        line: "We'll open your browser to finish setting up — then you're signed in here automatically."
    }
    AuthButton {
        objectName: "browserButton"
        width: parent.width
        text: browser.busy ? "Waiting for your browser…" : "Continue in browser"
        busy: browser.busy
        enabled: !browser.busy && browser.ready
        onClicked: browser.signIn()
    }
    ScreenFooter {
        width: parent.width
        question: "Already have an account?"
        linkText: "Sign in"
        onActivated: App.router.push(screen.redirect === "" ? "/login"
                                                           : "/login?redirect=" + encodeURIComponent(screen.redirect))
    }
}
