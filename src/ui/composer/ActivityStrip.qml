pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Composer

// Who is typing here, and (above a channel composer) who works in which code session. It opens
// when there are rows and, while closing, keeps showing the rows it last had.
Item {
    id: strip
    property string channelId
    property var typingUserIds: []
    property string myId
    property var members: []
    property bool showCodeSessions: false
    signal openCodeSession(string sessionId)

    readonly property bool hasRows: rows.active

    clip: true
    implicitHeight: hasRows ? Math.max(column.implicitHeight, 22) : 0
    Behavior on implicitHeight { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
    Accessible.role: Accessible.StatusBar

    ActivityStripModel {
        id: rows
        presence: App.session ? App.session.presence : null
        channelId: strip.channelId
        typingUserIds: strip.typingUserIds
        myId: strip.myId
        members: strip.members
        showCodeSessions: strip.showCodeSessions
        // A closing strip still draws the rows it had.
        keepLastRows: true
    }

    Column {
        id: column
        width: parent.width
        anchors.bottom: parent.bottom
        Repeater {
            model: rows
            delegate: Item {
                id: row
                required property int index
                required property string kind
                required property string text
                required property string sessionId
                width: column.width
                height: 22
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    x: 4
                    text: row.text + (row.kind === "typing" ? " " + ".".repeat(1 + dots.step) : "")
                    color: Style.mutedText
                    font.pixelSize: 12
                    MouseArea {
                        anchors.fill: parent
                        enabled: row.kind !== "typing"
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: strip.openCodeSession(row.sessionId)
                    }
                }
                AbstractButton {
                    visible: row.kind !== "typing"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    Accessible.name: qsTr("Dismiss")
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Dismiss")
                    hoverEnabled: true
                    contentItem: Text { text: "\u00d7"; color: Style.mutedText; horizontalAlignment: Text.AlignHCenter }
                    onClicked: rows.dismiss(row.index)
                }
            }
        }
    }
    Timer {
        id: dots
        property int step: 0
        interval: 400
        repeat: true
        running: strip.hasRows
        onTriggered: step = (step + 1) % 3
    }
}
