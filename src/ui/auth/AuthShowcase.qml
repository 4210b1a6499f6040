import QtQuick
import Vantu.Components

// The decorative right half of the sign-in pages: what the product is, with a sample channel.
Rectangle {
    id: panel
    property string eyebrow
    color: Style.panel
    clip: true

    // A faint grid under a soft glow of the primary colour.
    Canvas {
        id: backdrop
        anchors.fill: parent
        readonly property bool dark: Style.dark
        onDarkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.strokeStyle = dark ? "rgba(255,255,255,0.05)" : "rgba(17,19,26,0.06)";
            ctx.lineWidth = 1;
            const step = 32;
            ctx.beginPath();
            for (let x = 0.5; x < width; x += step) { ctx.moveTo(x, 0); ctx.lineTo(x, height); }
            for (let y = 0.5; y < height; y += step) { ctx.moveTo(0, y); ctx.lineTo(width, y); }
            ctx.stroke();
            const glow = ctx.createRadialGradient(width * 0.7, height * 0.25, 0, width * 0.7, height * 0.25, width * 0.8);
            glow.addColorStop(0, dark ? "rgba(99,102,241,0.28)" : "rgba(99,102,241,0.18)");
            glow.addColorStop(1, "rgba(99,102,241,0)");
            ctx.fillStyle = glow;
            ctx.fillRect(0, 0, width, height);
        }
    }

    Rectangle {
        width: 1
        height: parent.height
        color: Style.border
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Style.rem * 3
        anchors.rightMargin: Style.rem * 3
        spacing: Style.rem * 1.5

        ProductLogo {}

        Column {
            width: parent.width
            spacing: Style.rem * 0.6
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: panel.eyebrow
                color: Style.accent
                font.pixelSize: Style.rem * 0.85
                font.weight: Font.DemiBold
                font.letterSpacing: 0.4
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: qsTr("Channels, DMs, and threads — wired straight into Vantu.")
                color: Style.text
                font.pixelSize: Style.rem * 2
                font.weight: Font.Bold
                lineHeight: 1.1
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Rectangle {
            id: card
            width: Math.min(parent.width, Style.rem * 28)
            height: cardColumn.implicitHeight + Style.rem * 1.5
            radius: Style.radius + 2
            color: Style.raised
            border.color: Style.border

            Column {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: Style.rem * 0.75
                spacing: Style.rem * 0.75

                Item {
                    width: parent.width
                    height: channelName.implicitHeight
                    Text {
                        id: channelName
                        text: "#launch"
                        color: Style.text
                        font.pixelSize: Style.rem * 0.95
                        font.weight: Font.Bold
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Style.rem * 0.35
                        Rectangle {
                            width: Style.rem * 0.5
                            height: width
                            radius: width / 2
                            color: Style.success
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: qsTr("3 online")
                            color: Style.mutedText
                            font.pixelSize: Style.rem * 0.8
                        }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Style.border }

                Repeater {
                    model: [
                        { name: qsTr("Maya Lindqvist"), time: "9:41 AM", line: qsTr("Release notes are in — shipping at noon.") },
                        { name: qsTr("Jonah Okafor"), time: "9:43 AM", line: qsTr("Staging looks green on my side.") },
                        { name: qsTr("Priya Raman"), time: "9:44 AM", line: qsTr("I'll post the announcement in #general.") }
                    ]
                    Row {
                        id: message
                        required property var modelData
                        width: parent.width
                        spacing: Style.rem * 0.6
                        UserAvatar { name: message.modelData.name; size: "sm" }
                        Column {
                            width: parent.width - Style.rem * 2.4
                            spacing: 2
                            Row {
                                spacing: Style.rem * 0.4
                                Text {
                                    id: sender
                                    textFormat: Text.PlainText
                                    text: message.modelData.name
                                    color: Style.text
                                    font.pixelSize: Style.rem * 0.8
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: message.modelData.time
                                    color: Style.mutedText
                                    font.pixelSize: Style.rem * 0.7
                                    anchors.baseline: sender.baseline
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: message.modelData.line
                                color: Style.text
                                opacity: 0.85
                                font.pixelSize: Style.rem * 0.8
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }

        Text {
            width: parent.width
            text: qsTr("Built on the same organizations and permissions as the rest of Vantu.")
            color: Style.mutedText
            font.pixelSize: Style.rem * 0.8
            wrapMode: Text.Wrap
        }
    }
}
