import QtQuick
import Vantu.Components

// Tells how the session's attachment downloads ended. Downloads outlive the row or viewer that
// started them, so their outcome is told by this one long-lived object, not by the caller.
Connections {
    target: App.session ? App.session.downloads : null
    function onSaved(fileName: string) {
        App.toasts.success("Saved " + fileName + " to your downloads.")
    }
    function onFailed() {
        App.toasts.error("Couldn't download that file.")
    }
}
