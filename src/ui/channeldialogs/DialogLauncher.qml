import QtQuick
import QtQuick.Controls

// Stands in for a dialog that must outlive each opening (it keeps what was typed): whoever creates
// this to open a dialog and destroys it on `closed` opens the long-lived dialog instead.
QtObject {
    id: launcher
    property Popup dialog
    // Accepted for callers that hand every dialog its organisation; the dialog has its own.
    property string orgId
    signal closed()

    function open() {
        if (launcher.dialog)
            launcher.dialog.open()
        launcher.closed()
    }
}
