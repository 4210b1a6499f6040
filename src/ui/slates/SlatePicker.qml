pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Slates

// "Open a slate": the channel's slates, searchable from six on; choosing one opens it.
Dialog {
    id: picker
    property var sessions: []
    signal chosen(string sessionId)

    title: qsTr("Open a slate")
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 48 : 480)
    height: Math.min(520, parent ? parent.height - 96 : 520)
    modal: true
    padding: 16
    background: Rectangle {
        radius: Style.radius
        color: Style.raised
        border.color: Style.border
    }
    header: Text {
        textFormat: Text.PlainText
        padding: 16
        bottomPadding: 0
        text: picker.title
        color: Style.text
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    onOpened: {
        search.text = ""
        if (rows.showsSearch)
            search.forceActiveFocus()
    }

    SlatePickerModel {
        id: rows
        sessions: picker.sessions
        query: search.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        TextField {
            id: search
            visible: rows.showsSearch
            Layout.fillWidth: true
            placeholderText: qsTr("Search slates")
            Accessible.name: qsTr("Search slates")
            rightPadding: clear.visible ? clear.width + 8 : 8
            color: Style.text
            font.pixelSize: 13
            background: Rectangle {
                radius: 6
                color: Style.panel
                border.color: search.activeFocus ? Style.accent : Style.border
            }
            IconButton {
                id: clear
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 26
                implicitHeight: 26
                visible: search.text !== ""
                label: qsTr("Clear search")
                glyph: "\u2715"
                onClicked: {
                    search.text = ""
                    search.forceActiveFocus()
                }
            }
        }
        Text {
            visible: rows.count === 0
            Layout.fillWidth: true
            Layout.topMargin: 24
            textFormat: Text.PlainText
            text: rows.emptyText
            color: Style.mutedText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: rows
            spacing: 2
            ScrollBar.vertical: ScrollBar {}
            delegate: AbstractButton {
                id: row
                required property string sessionId
                required property string title
                required property bool archived
                required property bool edited
                required property string shownTime
                required property int connectedCount
                width: ListView.view.width
                implicitHeight: 52
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: title
                background: Rectangle {
                    radius: 8
                    color: row.hovered ? Style.hover : "transparent"
                }
                onClicked: {
                    picker.close()
                    picker.chosen(row.sessionId)
                }
                contentItem: RowLayout {
                    spacing: 10
                    Text {
                        textFormat: Text.PlainText
                        text: "\u{1F4DD}"
                        font.pixelSize: 18
                        Layout.leftMargin: 6
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: row.title
                            color: Style.text
                            font.pixelSize: 14
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: (row.edited ? qsTr("Edited %1") : qsTr("Created %1")).arg(Display.relativeTime(row.shownTime, Display.now))
                            color: Style.mutedText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    SlateActivity {
                        Layout.rightMargin: 6
                        archived: row.archived
                        connectedCount: row.connectedCount
                    }
                }
            }
        }
    }

    // "Archived", or a green dot with "{count} editing", or nothing.
    component SlateActivity: Row {
        id: activity
        property bool archived
        property int connectedCount
        spacing: 6
        Rectangle {
            visible: activity.archived
            radius: 9
            width: archivedText.implicitWidth + 14
            height: 18
            color: Style.hover
            Text {
                id: archivedText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: qsTr("Archived")
                color: Style.mutedText
                font.pixelSize: 11
            }
        }
        Rectangle {
            visible: !activity.archived && activity.connectedCount > 0
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: Style.success
        }
        Text {
            visible: !activity.archived && activity.connectedCount > 0
            textFormat: Text.PlainText
            text: qsTr("%1 editing").arg(activity.connectedCount)
            color: Style.mutedText
            font.pixelSize: 12
        }
    }
}
