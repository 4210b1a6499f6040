import QtQuick
import Vantu.Components

// One message of a conversation.
Item {
    property var message: ({})
    implicitHeight: body.implicitHeight + 8
    Text {
        id: body
        width: parent.width
        text: parent.message.body || ""
        textFormat: Text.PlainText
        color: Style.text
        wrapMode: Text.Wrap
    }
}
