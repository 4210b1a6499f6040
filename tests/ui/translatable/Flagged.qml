import QtQuick
import QtQuick.Controls

Item {
    property string heading: "Welcome back"
    Label { text: "Drafts" }
    Button { text: busy ? "Saving…" : "Save" }
    TextField { placeholderText: 'Search messages' }
    Item { Accessible.name: "Close"; visible: true }
    Text {
        text: "Saved " + name + " to your downloads."
    }
    Text {
        text: name + " (you)"
    }
    Text {
        text: count > 1
              ? "Many"
              : "One"
    }
    Text {
        text: name || "Unknown"
    }
    Text { text: "\u201cquoted\u201d"; ToolTip.text: "Copy link" }
    Text { text: "“Quoted”" }
}
