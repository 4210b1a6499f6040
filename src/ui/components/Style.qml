pragma Singleton
import QtQuick

// Colours and sizes shared by every view; dark unless the user picked light.
QtObject {
    property bool dark: true
    // The interface zoom factor, for the frame's scaling and the preferences' percentage.
    property real zoom: 1.0
    readonly property color window: dark ? "#0b0d12" : "#eef0f4"
    readonly property color panel: dark ? "#14171f" : "#ffffff"
    readonly property color raised: dark ? "#1b1f29" : "#f6f7f9"
    readonly property color border: dark ? "#262b36" : "#d9dde5"
    readonly property color text: dark ? "#e6e8ee" : "#171a21"
    readonly property color mutedText: dark ? "#8b93a5" : "#5d6577"
    readonly property color hover: dark ? "#1f2430" : "#e3e6ec"
    readonly property color accent: "#6366f1"
    readonly property color accentText: "#ffffff"
    readonly property color danger: "#e5484d"
    readonly property color success: "#30a46c"
    readonly property color warning: "#f5a524"
    // The root size other sizes derive from. The interface zoom does not enter here: the window
    // frame scales its whole content by `zoom`, so a size multiplied by it would count it twice.
    readonly property real rem: 16
    readonly property int radius: 10
    readonly property int titleBarHeight: 36
}
