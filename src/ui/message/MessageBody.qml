import QtQuick
import Vantu.Components
import Vantu.Message

// A message's Markdown drawn as rich text, or, when that would be too much work, as its own text
// cut, with "Show more". Links go to the system browser through the shell's link rule; mention
// chips are not opened.
Column {
    id: body
    property string markdown
    // The conversation's members for mention names; none for pending rows.
    property ChannelMentions mentions: null
    property bool edited: false

    width: parent ? parent.width : 0
    spacing: 2

    Text {
        id: bodyText
        width: body.width
        text: renderer.text
        // Rich text only from our renderer, which shows raw HTML in a body as text.
        textFormat: renderer.plain ? Text.PlainText : Text.RichText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        color: Style.text
        font.pixelSize: 14
        linkColor: Style.accent

        onLinkActivated: link => {
            if (renderer.mentionUserId(link) !== "" || !App.desktop)
                return
            App.desktop.openUrl(link)
        }

        HoverHandler {
            cursorShape: bodyText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
        }
    }

    LinkButton {
        visible: renderer.canShowMore || renderer.expanding
        enabled: renderer.canShowMore
        text: renderer.expanding ? qsTr("Loading…") : qsTr("Show more")
        colour: Style.accent
        onClicked: renderer.showMore()
    }

    MessageBodyRenderer {
        id: renderer
        session: App.session
        body: body.markdown
        mentions: body.mentions
        edited: body.edited
        textColor: Style.text
        mutedColor: Style.mutedText
        codeBackground: Style.dark ? "#232838" : "#eceef3"
        mentionColor: Style.accent
        linkColor: Style.dark ? "#8ea2ff" : "#4f46e5"
    }
}
