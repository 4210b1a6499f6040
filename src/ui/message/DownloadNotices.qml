import QtQuick
import Vantu.Components

// Tells how the session's attachment downloads ended. Downloads outlive the row or viewer that
// started them, so their outcome is told by this one long-lived object, not by the caller. The
// handlers sit in an inner object, as a file's root object resolves names where it is used.
Item {
    Connections {
        target: App.session ? App.session.downloads : null
        function onSaved(fileName: string) {
            App.toasts.success(qsTr("Saved %1 to your downloads.").arg(fileName))
        }
        function onFailed() {
            App.toasts.error(qsTr("Couldn't download that file."))
        }
    }
}
