import QtQuick
import QtQuick.Controls

Column {
    id: root
    property string name: "a { b"
    property var roles: []
    Text { text: "Literal only"; color: "red" }
    Text {
        text: root.name
        textFormat: Text.PlainText
    }
    Label {
        text: root.name.length > 3 ? "Long" : 'Short'
    }
    Text {
        text: qsTr("Hello")
    }
    Text {
        text: "brace } and // not a comment"
    }
    Text {
        text: root.name
        // our renderer's output
        textFormat: Text.RichText
    }
    Text {
        text: {
            const parts = [root.name, "x"]
            return parts.join(" ")
        }
        textFormat: Text.PlainText
    }
    Button {
        text: root.name
        contentItem: Text {
            text: "drawn"
        }
    }
    Button {
        text: root.name !== "" ? "Update" : "Add"
    }
    OwnButton {
        text: root.name
    }
    Item {
        ToolTip.visible: true
        ToolTip.text: root.name // the interface's own label
    }
    ComboBox {
        model: root.roles
        delegate: ItemDelegate {
            contentItem: Text {
                text: "x"
            }
        }
    }
    Dialog {
        title: root.name
        header: Text {
            text: "t"
        }
    }
    /* Text { text: root.name } in a comment */
    function f() {
        const o = { text: root.name }
        return o
    }
}
