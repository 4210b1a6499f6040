import QtQuick
import Vantu.Components
import Vantu.Message

// A message's Markdown drawn as rich text. Links go to the system browser through the shell's
// link rule; mention chips are not opened.
Text {
    id: body
    property string markdown
    // Channel members for mention names; empty for pending rows.
    property var members: []
    property bool edited: false

    width: parent ? parent.width : implicitWidth
    text: renderer.richText
    // Rich text only from our renderer, which shows raw HTML in a body as text.
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: Style.text
    font.pixelSize: 14
    linkColor: Style.accent

    onLinkActivated: link => {
        if (renderer.mentionUserId(link) !== "" || !App.desktop)
            return
        App.desktop.openUrl(link)
    }

    MessageBodyRenderer {
        id: renderer
        session: App.session
        body: body.markdown
        members: Array.isArray(body.members) ? body.members : []
        edited: body.edited
        textColor: Style.text
        mutedColor: Style.mutedText
        codeBackground: Style.dark ? "#232838" : "#eceef3"
        mentionColor: Style.accent
        linkColor: Style.dark ? "#8ea2ff" : "#4f46e5"
    }

    HoverHandler {
        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
