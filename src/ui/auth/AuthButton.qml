import QtQuick
import QtQuick.Controls
import Vantu.Components

// The sign-in pages' buttons: "primary" (filled), "outline" or "ghost"; `busy` adds a spinner.
AbstractButton {
    id: button
    property string kind: "primary"
    property bool busy: false
    property string glyph

    implicitWidth: Math.max(Style.rem * 10, implicitContentWidth + Style.rem * 2)
    implicitHeight: Style.rem * 2.75
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    background: Rectangle {
        radius: Style.radius
        opacity: button.enabled ? 1 : 0.55
        color: {
            if (button.kind === "primary")
                return button.hovered && button.enabled ? Qt.lighter(Style.accent, 1.12) : Style.accent;
            return button.hovered && button.enabled ? Style.hover : "transparent";
        }
        border.width: button.kind === "outline" ? 1 : 0
        border.color: button.activeFocus ? Style.accent : Style.border
    }

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight
        opacity: button.enabled ? 1 : 0.7
        Row {
            anchors.centerIn: parent
            spacing: Style.rem * 0.5
            Spinner {
                visible: button.busy
                size: Style.rem * 1.1
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                visible: button.glyph !== "" && !button.busy
                text: button.glyph
                color: button.kind === "primary" ? Style.accentText : Style.text
                font.pixelSize: Style.rem
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: button.text
                color: button.kind === "primary" ? Style.accentText : Style.text
                font.pixelSize: Style.rem * 0.9
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
