import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Search

// Searching the organisation's messages, on this device at once and on the server.
Popup {
    id: dialog
    // The organisation searched: the active one unless set.
    property string orgId: App.session ? App.session.workspace.orgId : ""

    parent: Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 48 : 560)
    height: Math.min(480, parent ? parent.height - 96 : 480)
    padding: 12

    // A popup is not an item: its screen-reader title and description sit on its panel.
    background: Rectangle {
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Search messages")
        Accessible.description: qsTr("Search message content across your channels.")
        color: Style.panel
        radius: Style.radius
        border.color: Style.border
    }

    onOpened: field.forceActiveFocus()
    onClosed: {
        field.clear();
        dialog.results.clear();
    }

    readonly property MessageSearchModel results: MessageSearchModel {
        session: App.session
        orgId: dialog.orgId
        text: field.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        TextField {
            id: field
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: qsTr("Search messages…")
            placeholderTextColor: Style.mutedText
            color: Style.text
            Accessible.name: qsTr("Search messages")
            background: Rectangle {
                radius: 6
                color: Style.raised
                border.color: field.activeFocus ? Style.accent : Style.border
            }
        }
        Text {
            objectName: "deviceOnlyNote"
            Layout.fillWidth: true
            visible: dialog.results.deviceOnly
            text: qsTr("The server could not be reached: only messages on this device were searched.")
            color: Style.warning
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Text {
                objectName: "hint"
                anchors.centerIn: parent
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: dialog.results.tooShort
                text: qsTr("Type at least 2 characters to search.")
                color: Style.mutedText
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "emptyNote"
                anchors.centerIn: parent
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: !dialog.results.tooShort && dialog.results.empty
                text: qsTr("No messages found for \u201c%1\u201d.").arg(dialog.results.query)
                textFormat: Text.PlainText
                color: Style.mutedText
                wrapMode: Text.Wrap
            }
            ListView {
                objectName: "results"
                anchors.fill: parent
                clip: true
                visible: !dialog.results.tooShort
                model: dialog.results
                spacing: 2
                ScrollBar.vertical: ScrollBar {}
                delegate: SearchResultRow {
                    required property var record
                    onClicked: {
                        const target = "/chat/" + record.channel_id + "?m=" + record.id;
                        dialog.close();
                        App.router.push(target);
                    }
                }
            }
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                visible: dialog.results.searching && !dialog.results.tooShort
                size: 20
            }
        }
    }
}
