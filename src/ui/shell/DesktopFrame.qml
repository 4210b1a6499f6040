import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Shell
import Vantu.Components
import Vantu.Search

// The title bar above the routed content, which sits in a rounded, bordered panel. The content is
// laid out at the window's size divided by the interface zoom and then scaled by it, so every view
// grows, shrinks and reflows as one, like a zoomed page.
Rectangle {
    id: frame
    default property alias content: panel.data
    property alias titleBar: titleBar
    readonly property bool maximized: App.desktop ? App.desktop.maximized : false
    // A one-pixel edge keeps the frameless window's outline visible; none when maximised.
    readonly property int edge: maximized ? 0 : 1
    readonly property Item overlay: Overlay.overlay

    color: Style.window
    border.color: Style.border
    border.width: edge

    // The title bar's search covers the active organisation.
    MessageSearchDialog {
        id: messageSearch
        objectName: "messageSearch"
        orgId: App.workspace.activeOrgId
    }

    Item {
        objectName: "zoomedContent"
        x: frame.edge
        y: frame.edge
        width: (frame.width - 2 * frame.edge) / Style.zoom
        height: (frame.height - 2 * frame.edge) / Style.zoom
        scale: Style.zoom
        transformOrigin: Item.TopLeft

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TitleBar {
                id: titleBar
                objectName: "titleBar"
                Layout.fillWidth: true
                maximized: frame.maximized
                onSearchRequested: messageSearch.open()
            }

            Rectangle {
                id: panel
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 6
                Layout.rightMargin: 6
                Layout.bottomMargin: 6
                radius: Style.radius
                color: Style.panel
                border.color: Style.border
                border.width: 1
                clip: true
            }
        }
    }

    // Menus, dialogs and tooltips are drawn in the window's overlay, outside the content above;
    // the overlay gets the same zoom. The window resets its size on every resize, hence the checks.
    function fitOverlay() {
        if (!overlay || !Window.window)
            return
        overlay.transformOrigin = Item.TopLeft
        overlay.scale = Style.zoom
        const width = Window.window.width / Style.zoom
        const height = Window.window.height / Style.zoom
        if (overlay.width !== width)
            overlay.width = width
        if (overlay.height !== height)
            overlay.height = height
    }
    Component.onCompleted: fitOverlay()
    Connections {
        target: frame.overlay
        function onWidthChanged() { frame.fitOverlay() }
        function onHeightChanged() { frame.fitOverlay() }
    }
    Connections {
        target: Style
        function onZoomChanged() { frame.fitOverlay() }
    }

    // Quits whatever the tray and run-in-background settings are, from anywhere in the window.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: App.desktop.exit(0)
    }
}
