pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.ChannelDialogs

// The details dialog's "About" tab: topic, description, owner and creation date, then the
// channel's id to copy.
ColumnLayout {
    id: about
    property var channel: ({})
    // The owner's member record, or null.
    property var owner: null

    spacing: 12

    component AboutField: ColumnLayout {
        id: field
        property string label
        default property alias value: holder.data
        Layout.fillWidth: true
        Layout.margins: 12
        spacing: 2
        Text {
            textFormat: Text.PlainText
            text: field.label
            color: Style.mutedText
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        Item {
            id: holder
            Layout.fillWidth: true
            implicitHeight: childrenRect.height
        }
    }
    component ValueText: Text {
        textFormat: Text.PlainText
        width: parent ? parent.width : 0
        color: Style.text
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: fields.implicitHeight
        radius: 8
        color: "transparent"
        border.color: Style.border
        ColumnLayout {
            id: fields
            width: parent.width
            spacing: 0
            AboutField {
                label: qsTr("Topic")
                ValueText {
                    text: about.channel.topic || qsTr("Add a topic")
                    color: about.channel.topic ? Style.text : Style.mutedText
                }
            }
            AboutField {
                label: qsTr("Description")
                ValueText {
                    text: about.channel.description || qsTr("This channel doesn't have a description yet.")
                    color: about.channel.description ? Style.text : Style.mutedText
                }
            }
            AboutField {
                label: qsTr("Managed by")
                visible: about.owner !== null
                Row {
                    spacing: 6
                    MemberAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        member: about.owner || ({})
                        size: "xs"
                        showPresence: false
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: about.owner ? (about.owner.full_name || about.owner.email || "") : ""
                        color: Style.text
                        font.pixelSize: 13
                    }
                }
            }
            AboutField {
                label: qsTr("Created")
                ValueText {
                    text: about.channel.created_at ? Display.formatDate(about.channel.created_at, "MMMM d, yyyy") : ""
                }
            }
        }
    }

    AbstractButton {
        id: copyId
        objectName: "copyChannelId"
        hoverEnabled: true
        padding: 6
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Channel ID: %1").arg(about.channel.id || "")
        background: Rectangle {
            radius: 6
            color: copyId.hovered ? Style.hover : "transparent"
        }
        contentItem: Row {
            spacing: 6
            Text {
                text: qsTr("Channel ID: ")
                color: Style.mutedText
                font.pixelSize: 12
            }
            Text {
                textFormat: Text.PlainText
                text: about.channel.id || ""
                color: Style.mutedText
                font.pixelSize: 12
                font.family: "monospace"
            }
            // Two overlapping sheets: the copy mark, drawn so no font needs the symbol.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                Repeater {
                    model: 2
                    Rectangle {
                        required property int index
                        x: index * 3
                        y: (1 - index) * 3
                        width: 8
                        height: 8
                        radius: 2
                        color: Style.panel
                        border.color: Style.mutedText
                    }
                }
            }
        }
        onClicked: {
            ChannelRules.copyToClipboard(about.channel.id || "")
            App.toasts.success(qsTr("Channel ID copied."))
        }
    }
    Item { Layout.fillHeight: true }
}
