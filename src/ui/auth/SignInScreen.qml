import QtQuick
import Vantu.Components
import Vantu.Auth

// "/login": a one-time code sent to the e-mail address (two stages), or the browser sign-in.
AuthLayout {
    id: screen
    readonly property bool codeSent: signInFlow.stage === SignInFlow.CodeEntry
    readonly property bool working: signInFlow.working
    readonly property bool busy: signInFlow.busy

    SignInFlow {
        id: signInFlow
        operations: App.authOperations
        auth: App.auth
        router: App.router
        desktop: App.desktop
        core: App.core
        toasts: App.toasts
        onStageChanged: if (stage === SignInFlow.CodeEntry) focusCode.restart()
        // The boxes were disabled while verifying; give them back for another try.
        onCodeRejected: focusCode.restart()
    }

    // The code boxes take focus shortly after the second stage appears.
    Timer {
        id: focusCode
        interval: 100
        onTriggered: otpInput.focusInput()
    }

    // Stage 1: the browser, or an e-mail address to send a code to.
    Column {
        visible: !screen.codeSent
        width: parent.width
        spacing: Style.rem

        ScreenHeading {
            width: parent.width
            heading: qsTr("Sign in to Vantu Chat")
            line: qsTr("Use your Vantu account — enter your email and we'll send a one-time code.")
        }
        BrowserButton {
            width: parent.width
            flow: signInFlow
        }
        OrDivider {
            width: parent.width
            text: qsTr("or use your email")
        }
        EmailField {
            objectName: "emailField"
            width: parent.width
            placeholder: qsTr("you@example.com")
            invalid: signInFlow.emailInvalid
            enabled: !screen.working && !screen.busy
            onTextChanged: signInFlow.email = text
            onAccepted: signInFlow.sendCode()
        }
        Text {
            visible: signInFlow.emailInvalid
            width: parent.width
            text: qsTr("Enter a valid email address.")
            color: Style.danger
            font.pixelSize: Style.rem * 0.8
        }
        AuthButton {
            objectName: "emailButton"
            width: parent.width
            kind: "outline"
            text: signInFlow.activity === SignInFlow.SendingCode ? qsTr("Sending code…") : qsTr("Continue with email")
            busy: signInFlow.activity === SignInFlow.SendingCode
            enabled: !screen.working && !screen.busy && signInFlow.ready
            onClicked: signInFlow.sendCode()
        }
    }

    // Stage 2: the code from the e-mail.
    Column {
        visible: screen.codeSent
        width: parent.width
        spacing: Style.rem

        ScreenHeading {
            width: parent.width
            heading: qsTr("Check your email")
            line: qsTr("Enter the code sent to %1.").arg(signInFlow.email)
        }
        OtpInput {
            id: otpInput
            width: parent.width
            enabled: !screen.working
            onCodeChanged: signInFlow.code = code
            onAccepted: signInFlow.verifyCode()
            Connections {
                target: signInFlow
                function onCodeChanged() { if (otpInput.code !== signInFlow.code) otpInput.code = signInFlow.code; }
            }
        }
        Text {
            width: parent.width
            text: qsTr("The code expires in 5 minutes.")
            color: Style.mutedText
            font.pixelSize: Style.rem * 0.8
            horizontalAlignment: Text.AlignHCenter
        }
        AuthButton {
            objectName: "verifyButton"
            width: parent.width
            text: signInFlow.activity === SignInFlow.VerifyingCode ? qsTr("Verifying…") : qsTr("Verify and continue")
            busy: signInFlow.activity === SignInFlow.VerifyingCode
            enabled: !screen.working && signInFlow.codeComplete && signInFlow.ready
            onClicked: signInFlow.verifyCode()
        }
        AuthButton {
            objectName: "differentEmailButton"
            width: parent.width
            kind: "ghost"
            glyph: "\u2190"
            text: qsTr("Use a different email")
            enabled: !screen.working
            onClicked: signInFlow.useDifferentEmail()
        }
    }

    ScreenFooter {
        width: parent.width
        question: qsTr("New to Vantu?")
        linkText: qsTr("Create an account")
        onActivated: signInFlow.followLink("/register")
    }
}
