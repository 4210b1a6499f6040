import QtQuick
import QtQuick.Controls

Item {
    property string heading: qsTr("Welcome back")
    property string kind: "primary"
    Label { text: qsTr("Drafts"); color: "white" }
    Button { text: busy ? qsTr("Saving…") : qsTr("Save") }
    Text { text: qsTr("Saved %1 to your downloads.").arg(name) }
    Text { text: kind === "direct" ? qsTr("Direct message") : name }
    Text { text: "#" }
    Text { text: " · " }
    Text { text: "\u2197" }
    Text { text: Display.formatDate(when, "MMMM d, yyyy") }
    Image { source: "qrc:/icons/app.png"; Accessible.name: qsTr("Logo") }
    Text {
        // untranslated: the product's mark, the same in every language
        text: "Vantu"
    }
    Text { text: "Vantu" } // untranslated: the product's mark
}
