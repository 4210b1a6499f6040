import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantu.Components
import Vantu.Slates

// A slate named in a message: its title and activity, and a button that opens it (disabled
// where no channel screen can show it).
AbstractButton {
    id: card
    property string orgId
    property string channelId
    property string sessionId
    property bool canOpen: false
    signal openRequested(string sessionId)

    readonly property var session: record.data !== undefined && record.data !== null
                                   && record.data.id === card.sessionId ? record.data : null
    readonly property bool archived: session !== null && SlateRecords.isArchived(session)
    readonly property int connectedCount: session !== null ? (session.active_connection_count || 0) : 0

    enabled: canOpen
    hoverEnabled: true
    implicitWidth: Math.min(360, parent ? parent.width : 360)
    implicitHeight: 48
    padding: 10
    Accessible.role: Accessible.Button
    Accessible.name: (session && session.title) || qsTr("Untitled")
    onClicked: card.openRequested(card.sessionId)

    Query {
        id: record
        endpoint: "getCodeSession"
        args: ({ orgId: card.orgId, channelId: card.channelId, sessionId: card.sessionId })
        skip: card.orgId === "" || card.channelId === "" || card.sessionId === ""
    }

    background: Rectangle {
        radius: 8
        color: card.hovered && card.enabled ? Style.hover : Style.raised
        border.color: Style.border
    }
    contentItem: RowLayout {
        spacing: 10
        Text {
            textFormat: Text.PlainText
            text: "\u{1F4DD}"
            font.pixelSize: 16
        }
        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: (card.session && card.session.title) || qsTr("Untitled")
            color: Style.text
            font.pixelSize: 14
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Rectangle {
            visible: card.archived
            radius: 9
            // No ids inside the deferred content: the badge sizes itself from its one child.
            implicitWidth: childrenRect.width + 7
            implicitHeight: 18
            color: Style.hover
            Text {
                x: 7
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: qsTr("Archived")
                color: Style.mutedText
                font.pixelSize: 11
            }
        }
        Rectangle {
            visible: !card.archived && card.connectedCount > 0
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: Style.success
        }
        Text {
            visible: !card.archived
            textFormat: Text.PlainText
            text: card.connectedCount > 0 ? qsTr("%1 editing").arg(card.connectedCount) : qsTr("Open")
            color: Style.mutedText
            font.pixelSize: 12
        }
        Text {
            visible: card.canOpen
            textFormat: Text.PlainText
            text: "\u2192"
            color: Style.mutedText
            font.pixelSize: 14
        }
    }
}
