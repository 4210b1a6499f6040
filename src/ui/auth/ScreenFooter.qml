import QtQuick
import Vantu.Components

// "New to Vantu? Create an account" and its counterpart.
Item {
    id: footer
    property string question
    property string linkText
    signal activated()

    implicitHeight: row.implicitHeight + Style.rem
    Row {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        spacing: Style.rem * 0.35
        Text {
            textFormat: Text.PlainText
            text: footer.question
            color: Style.mutedText
            font.pixelSize: Style.rem * 0.875
        }
        AuthLink {
            objectName: "footerLink"
            text: footer.linkText
            onActivated: footer.activated()
        }
    }
}
