import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Search

// Starting a direct message with one person, or a group conversation with several.
Popup {
    id: dialog
    // The organisation: the active one unless set.
    property string orgId: App.session ? App.session.workspace.orgId : ""

    parent: Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 48 : 440)
    height: Math.min(520, parent ? parent.height - 96 : 520)
    padding: 16

    // A popup is not an item: its screen-reader title and description sit on its panel.
    background: Rectangle {
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("New message")
        Accessible.description: qsTr("Pick one person for a DM, or several for a group DM.")
        color: Style.panel
        radius: Style.radius
        border.color: Style.border
    }

    readonly property Query memberQuery: Query {
        endpoint: "listOrgMembers"
        args: ({ orgId: dialog.orgId })
        // Asked for only while the dialog is open.
        skip: !dialog.opened || dialog.orgId === ""
    }

    readonly property MemberSelection selection: MemberSelection {
        members: dialog.memberQuery
        selfId: App.auth.userId
    }

    readonly property Mutation createDM: Mutation {
        endpoint: "createDM"
        onFinished: result => {
            if (result.ok && result.data && result.data.id) {
                dialog.close();
                dialog.selection.clear();
                App.router.push("/chat/" + result.data.id);
            } else {
                App.toasts.error(qsTr("Couldn't start that conversation."));
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        Text {
            text: qsTr("New message")
            color: Style.text
            font.bold: true
            font.pixelSize: 16
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("Pick one person for a DM, or several for a group DM.")
            color: Style.mutedText
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        ListView {
            objectName: "memberList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: dialog.selection
            ScrollBar.vertical: ScrollBar {}
            delegate: MemberRow {
                required property int index
                onClicked: ListView.view.model.toggle(index)
            }
            Text {
                anchors.centerIn: parent
                visible: dialog.memberQuery.isSuccess && dialog.selection.count === 0
                text: qsTr("No other members in this org yet.")
                color: Style.mutedText
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Item {
                Layout.fillWidth: true
            }
            Button {
                id: startButton
                objectName: "startButton"
                padding: 8
                leftPadding: 14
                rightPadding: 14
                background: Rectangle {
                    radius: 6
                    color: Style.accent
                    opacity: startButton.enabled ? (startButton.hovered ? 0.9 : 1) : 0.45
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: startButton.text
                    color: Style.accentText
                    font.pixelSize: 13
                    font.bold: true
                }
                text: dialog.createDM.isLoading ? qsTr("Starting…") : dialog.selection.selected.length > 1 ? qsTr("Start group DM") : qsTr("Start conversation")
                enabled: dialog.selection.selected.length > 0 && !dialog.createDM.isLoading
                onClicked: dialog.createDM.trigger({ orgId: dialog.orgId, member_ids: dialog.selection.selected })
            }
        }
    }
}
