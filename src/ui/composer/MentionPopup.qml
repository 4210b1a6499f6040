pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Composer

// The people matching the mention being typed, floating above the caret. It never takes the
// focus: the editor's keys drive it and a click chooses without leaving the text.
Popup {
    id: popup
    required property MentionListModel mentions
    signal chosen(int row)

    padding: 4
    focus: false
    modal: false
    closePolicy: Popup.NoAutoClose
    width: 240
    height: Math.min(list.contentHeight, 8 * 32) + 8 + (popup.mentions.count === 0 ? empty.implicitHeight : 0)
    background: Rectangle { color: Style.raised; border.color: Style.border; radius: 8 }

    Item {
        anchors.fill: parent
        ListView {
            id: list
            anchors.fill: parent
            interactive: false
            model: popup.mentions
            currentIndex: popup.mentions.highlighted
            delegate: Rectangle {
                id: row
                required property int index
                required property string userId
                required property string label
                required property string image
                objectName: "mentionRow"
                width: ListView.view.width
                height: 32
                radius: 6
                color: index === popup.mentions.highlighted ? Style.hover : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    spacing: 8
                    UserAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        size: "xs"
                        name: row.label
                        imageUrl: row.image
                        userId: row.userId
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.label
                        color: Style.text
                        elide: Text.ElideRight
                        width: popup.width - 50
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: popup.mentions.highlighted = row.index
                    onClicked: popup.chosen(row.index)
                }
            }
        }
        Text {
            id: empty
            visible: popup.mentions.count === 0
            x: 8
            y: 4
            text: qsTr("No matching members")
            color: Style.mutedText
        }
    }
}
