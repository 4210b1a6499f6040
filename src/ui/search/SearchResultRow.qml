import QtQuick
import QtQuick.Layouts
import Vantu.Components

// One search result: author, conversation, date and two lines of the body.
AbstractButtonRow {
    id: row
    required property string author_name
    required property string author_image
    required property string channel_name
    required property string channel_type
    required property string date_text
    required property string body
    required property bool from_device

    readonly property bool direct: channel_type === "dm" || channel_type === "group_dm"
    readonly property string mark: direct ? "\ud83d\udc64" : channel_type === "private" ? "\ud83d\udd12" : "#"

    contentItem: RowLayout {
        spacing: 10
        UserAvatar {
            Layout.alignment: Qt.AlignTop
            size: "sm"
            name: row.author_name !== "" ? row.author_name : "?"
            imageUrl: row.author_image
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    text: row.author_name !== "" ? row.author_name : qsTr("Unknown")
                    color: Style.text
                    font.bold: true
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.mark + " " + (row.direct ? qsTr("Direct message") : row.channel_name) + " · " + row.date_text
                    color: Style.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
                Text {
                    visible: row.from_device
                    text: qsTr("On this device")
                    color: Style.mutedText
                    font.pixelSize: 11
                    font.italic: true
                }
            }
            Text {
                Layout.fillWidth: true
                text: row.body
                textFormat: Text.PlainText
                color: Style.text
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
