import QtQuick

// The message box under a conversation.
Item {
    property string channelId
    implicitHeight: 64
}
