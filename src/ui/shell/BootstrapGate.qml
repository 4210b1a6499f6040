import QtQuick
import Vantu.Components

// A spinner while the start-up restoration runs (the session gate starts it once per start);
// then the routes.
Item {
    id: gate
    default property alias content: routes.data
    readonly property bool restoring: App.routes.outlet === RouteGuard.Restoring

    Spinner {
        anchors.centerIn: parent
        visible: gate.restoring
        size: 32
    }
    Item {
        id: routes
        anchors.fill: parent
        visible: !gate.restoring
    }
}
