import QtQuick
import QtQuick.Controls

Column {
    id: root
    property string name
    property var roles: []
    Text {
        text: root.name
    }
    Text { text: root.name; color: "red" }
    Label {
        text: "Hello, "
            + root.name
    }
    Text {
        text: root.name
        textFormat: Text.RichText
    }
    Text {
        text: root.name
        textFormat: Text.StyledText
    }
    Button {
        text: root.name
    }
    MenuItem { text: root.name }
    StyledButton {
        text: root.name
    }
    CheckBox {
        text: "Notify " + root.name
    }
    Item {
        ToolTip.visible: true
        ToolTip.text: root.name
    }
    Dialog {
        title: root.name
    }
    ComboBox {
        model: root.roles
    }
    Picker {
        model: root.roles
    }
    Repeater {
        model: 2
        Text {
            required property int index
        }
    }
    component Caption: Label {
        font.bold: true
    }
}
