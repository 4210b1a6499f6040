import QtQuick
import Vantu.Shell
import Vantu.Components
import Vantu.Auth

// "/login": a one-time code sent to the e-mail address (two stages), or the browser sign-in.
AuthLayout {
    id: screen
    readonly property string redirect: browser.inAppPath(App.router.query.redirect || "")
    property string email
    property string code
    property bool codeSent: false
    property bool working: false
    readonly property bool busy: browser.busy

    AuthActions {
        id: actions
        operations: App.authOperations
    }
    BrowserSignIn {
        id: browser
        desktop: App.desktop
        core: App.core
        operations: App.authOperations
        toasts: App.toasts
        router: App.router
        redirect: screen.redirect
    }

    function withRedirect(path) {
        return screen.redirect === "" ? path : path + "?redirect=" + encodeURIComponent(screen.redirect);
    }

    function sendCode() {
        if (screen.working || screen.busy || !actions.ready)
            return;
        const address = emailField.text.trim();
        // The address is required and must look like one, as a browser's e-mail field insists.
        if (!/^[^\s@]+@[^\s@]+$/.test(address)) {
            emailField.invalid = true;
            return;
        }
        screen.email = address;
        screen.working = true;
        actions.sendLoginOtp(address, function (result) {
            screen.working = false;
            if (result.ok) {
                screen.codeSent = true;
                App.toasts.success("We sent a 6-digit code to your email.");
            } else {
                App.toasts.error(App.auth.error || "Couldn't send the code. Try again.");
            }
        });
    }

    function verifyCode() {
        if (screen.working)
            return;
        if (screen.code.length !== 6) {
            App.toasts.error("Enter all 6 digits.");
            return;
        }
        if (!actions.ready)
            return;
        screen.working = true;
        actions.verifyLoginOtp(screen.email, screen.code, function (result) {
            screen.working = false;
            if (!result.ok) {
                App.toasts.error(App.auth.error || "That code didn't work. Try again.");
                // The boxes were disabled while verifying; give them back for another try.
                focusCode.restart();
                return;
            }
            App.toasts.success("Welcome back.");
            App.router.push(screen.redirect !== "" ? screen.redirect
                                                   : (result.requiresOnboarding ? "/onboarding" : "/chat"));
        });
    }

    function useDifferentEmail() {
        screen.code = "";
        screen.codeSent = false;
    }

    // The code boxes take focus shortly after the second stage appears.
    Timer {
        id: focusCode
        interval: 100
        onTriggered: otpInput.focusInput()
    }
    onCodeSentChanged: if (codeSent) focusCode.restart()

    // Stage 1: the browser, or an e-mail address to send a code to.
    Column {
        id: emailStage
        visible: !screen.codeSent
        width: parent.width
        spacing: Style.rem

        ScreenHeading {
            width: parent.width
            heading: "Sign in to Vantu Chat"
            line: "Use your Vantu account — enter your email and we'll send a one-time code."
        }
        AuthButton {
            objectName: "browserButton"
            width: parent.width
            text: screen.busy ? "Waiting for your browser…" : "Continue in browser"
            busy: screen.busy
            enabled: !screen.busy && !screen.working && browser.ready
            onClicked: browser.signIn()
        }
        Item {
            width: parent.width
            height: dividerText.implicitHeight
            Rectangle { anchors.verticalCenter: parent.verticalCenter; anchors.left: parent.left; anchors.right: dividerText.left; anchors.rightMargin: Style.rem * 0.75; height: 1; color: Style.border }
            Text {
                id: dividerText
                anchors.centerIn: parent
                text: "or use your email"
                color: Style.mutedText
                font.pixelSize: Style.rem * 0.8
            }
            Rectangle { anchors.verticalCenter: parent.verticalCenter; anchors.left: dividerText.right; anchors.right: parent.right; anchors.leftMargin: Style.rem * 0.75; height: 1; color: Style.border }
        }
        EmailField {
            id: emailField
            objectName: "emailField"
            width: parent.width
            placeholder: "you@example.com"
            enabled: !screen.working && !screen.busy
            onAccepted: screen.sendCode()
        }
        Text {
            visible: emailField.invalid
            width: parent.width
            text: "Enter a valid email address."
            color: Style.danger
            font.pixelSize: Style.rem * 0.8
        }
        AuthButton {
            objectName: "emailButton"
            width: parent.width
            kind: "outline"
            text: screen.working ? "Sending code…" : "Continue with email"
            busy: screen.working
            enabled: !screen.working && !screen.busy && actions.ready
            onClicked: screen.sendCode()
        }
    }

    // Stage 2: the code from the e-mail.
    Column {
        id: codeStage
        visible: screen.codeSent
        width: parent.width
        spacing: Style.rem

        ScreenHeading {
            width: parent.width
            heading: "Check your email"
            line: "Enter the code sent to " + screen.email + "."
        }
        OtpInput {
            id: otpInput
            width: parent.width
            enabled: !screen.working
            onCodeChanged: screen.code = code
            onAccepted: screen.verifyCode()
            Connections {
                target: screen
                function onCodeChanged() { if (otpInput.code !== screen.code) otpInput.code = screen.code; }
            }
        }
        Text {
            width: parent.width
            text: "The code expires in 5 minutes."
            color: Style.mutedText
            font.pixelSize: Style.rem * 0.8
            horizontalAlignment: Text.AlignHCenter
        }
        AuthButton {
            objectName: "verifyButton"
            width: parent.width
            text: screen.working ? "Verifying…" : "Verify and continue"
            busy: screen.working
            enabled: !screen.working && screen.code.length === 6 && actions.ready
            onClicked: screen.verifyCode()
        }
        AuthButton {
            objectName: "differentEmailButton"
            width: parent.width
            kind: "ghost"
            glyph: "\u2190"
            text: "Use a different email"
            enabled: !screen.working
            onClicked: screen.useDifferentEmail()
        }
    }

    ScreenFooter {
        width: parent.width
        question: "New to Vantu?"
        linkText: "Create an account"
        onActivated: App.router.push(screen.withRedirect("/register"))
    }
}
