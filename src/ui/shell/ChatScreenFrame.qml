import QtQuick
import QtQuick.Layouts
import Vantu.Components

// A chat screen: a header with its title and the action cluster, then the screen's body.
ColumnLayout {
    id: frame
    property string title
    default property alias body: bodyHolder.data
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: 52
        Layout.leftMargin: 18
        Layout.rightMargin: 12
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: frame.title
            color: Style.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        HeaderActions {}
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Style.border
    }
    Item {
        id: bodyHolder
        Layout.fillWidth: true
        Layout.fillHeight: true
    }
}
