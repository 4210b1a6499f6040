pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantu.Components
import Vantu.Composer

// The formatting buttons above the text. They show the selection's state and never take the
// focus from the text; while hidden the bar is collapsed and nothing in it can be reached.
Item {
    id: bar
    required property RichTextController controller
    property bool shown: false
    signal linkRequested()

    clip: true
    implicitHeight: shown ? 34 : 0
    visible: implicitHeight > 0
    enabled: shown
    Behavior on implicitHeight { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

    Row {
        id: buttons
        x: 4
        y: 2
        spacing: 2
        Repeater {
            model: [
                { label: qsTr("Bold"), glyph: qsTr("B"), mark: RichTextController.Bold },
                { label: qsTr("Italic"), glyph: qsTr("I"), mark: RichTextController.Italic },
                { label: qsTr("Strikethrough"), glyph: qsTr("S"), mark: RichTextController.Strikethrough },
                { label: qsTr("Link"), glyph: "\u{1F517}", link: true },
                { label: qsTr("Numbered list"), glyph: "1.", block: RichTextController.NumberedList },
                { label: qsTr("Bulleted list"), glyph: "\u2022", block: RichTextController.BulletList },
                { label: qsTr("Code"), glyph: "</>", mark: RichTextController.Code }
            ]
            delegate: AbstractButton {
                id: button
                required property var modelData
                readonly property bool active: modelData.mark !== undefined
                                               ? (bar.controller.activeMarks & modelData.mark) !== 0
                                               : modelData.block !== undefined
                                                 ? bar.controller.blockKind === modelData.block
                                                 : bar.controller.link !== ""
                objectName: "format" + modelData.label.replace(" ", "")
                width: 30
                height: 30
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                checkable: false
                checked: active
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: active
                ToolTip.visible: hovered
                ToolTip.delay: 350
                ToolTip.text: modelData.label // the bar's own label
                background: Rectangle {
                    radius: 6
                    color: button.active ? Style.hover : button.hovered ? Style.raised : "transparent"
                    border.width: button.active ? 1 : 0
                    border.color: Style.border
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: button.modelData.glyph
                    color: button.active ? Style.accent : Style.text
                    font.pixelSize: 13
                    font.bold: button.modelData.mark === RichTextController.Bold
                    font.italic: button.modelData.mark === RichTextController.Italic
                    font.strikeout: button.modelData.mark === RichTextController.Strikethrough
                    font.family: button.modelData.mark === RichTextController.Code ? "monospace" : ""
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    if (modelData.link)
                        bar.linkRequested()
                    else if (modelData.mark !== undefined)
                        bar.controller.toggleMark(modelData.mark)
                    else
                        bar.controller.toggleBlock(modelData.block)
                }
            }
        }
    }
}
