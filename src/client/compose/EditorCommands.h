#pragma once

// Editing operations of the composer's rich-text editor, on a QTextCursor of its document (conventions in
// ComposeDocument.h). Each operation is one undo step. The editor owns key handling and calls these:
// Enter submits (nothing here), Shift+Enter calls insertLineBreak, every typed character is followed by
// applyTypingShortcut, Backspace at the start of a block tries resetBlockAtStart first, paste goes through
// pastePlainText / pasteHtml.

#include "ComposeDocument.h"

#include <QString>
#include <QTextCursor>

namespace vantu::compose {

// For the formatting bar. With a selection: the marks every non-space character of it carries. Without
// one: the marks typing at the caret gets (those of the character before it).
Marks activeMarks(const QTextCursor &cursor);

// With a selection: sets the mark on all of it, or clears it when all of it carries the mark already
// (mention chips never take inline code). Without one: changes the cursor's own character format, which
// text inserted through this cursor then uses.
void toggleMark(QTextCursor &cursor, Mark mark);

// The character format text typed at the caret should get: the marks of the character before it, the
// link only inside a link (typing at a link's end does not extend it), never a mention chip's identity.
QTextCharFormat typingFormat(const QTextCursor &cursor);

BlockKind blockKindAt(const QTextCursor &cursor);
// Every block the selection touches becomes `kind`; consecutive list blocks join one list.
void setBlockKind(QTextCursor &cursor, BlockKind kind);
// As setBlockKind, but back to paragraphs when every touched block has that kind already.
void toggleBlockKind(QTextCursor &cursor, BlockKind kind);

// The address of the link under the caret (or at the selection's start), or an empty string.
QString linkAt(const QTextCursor &cursor);
// Sets the link for the link popover. The address is trimmed and normalised (normaliseLinkAddress); an
// empty one removes the link. The range is the selection extended to the whole link it touches; with no
// selection outside a link, the address itself is inserted as the link's text.
void applyLink(QTextCursor &cursor, const QString &address);
// "example.com/x" → "https://example.com/x", "ann@example.com" → "mailto:ann@example.com"; an address
// with a scheme stays as it is.
QString normaliseLinkAddress(const QString &address);

// Replaces the selection with a chip "@" + label for the user, followed by a plain space.
void insertMention(QTextCursor &cursor, const QString &userId, const QString &label);

// Shift+Enter. In a list: a new item holding what follows the caret; on an empty item the list ends there
// (the item becomes a paragraph). In a paragraph, quote or code block: a line break, whose next line takes
// the block shortcuts of a paragraph's first line (see applyTypingShortcut). A quote ends at an empty last
// line and a code block at two, each followed by a new paragraph.
void insertLineBreak(QTextCursor &cursor);

// Markdown-style typing shortcuts, called with the cursor just after the character typed (no selection):
// at the start of a paragraph "- ", "* ", "+ " → bulleted list, "1. " → numbered list, "> " → quote,
// "```" → code block (at the start of a later line of a paragraph, the lines from there on first become a
// paragraph of their own); inline "**x**" / "__x__" → bold, "*x*" / "_x_" → italic, "~~x~~" →
// strikethrough, "`x`" → inline code; a space or line break after a web or e-mail address makes it a
// link. Returns whether something changed (then it is its own undo step, undoing leaves the typed text).
// After an inline shortcut the cursor's own charFormat() is what typing continues with: the text just
// formatted keeps the mark, the next character typed does not get it.
bool applyTypingShortcut(QTextCursor &cursor);

// Backspace at the very start of a list item, quote or code block turns the block into a paragraph and
// returns true (the key is then consumed); anywhere else returns false and changes nothing.
bool resetBlockAtStart(QTextCursor &cursor);

// Inserts the text literally (never read as Markdown): newlines become line breaks, other control
// characters are dropped, addresses in it become links.
void pastePlainText(QTextCursor &cursor, const QString &text);
// Inserts rich content keeping only what the message format holds (marks, links, lists, quotes, code
// blocks); everything else (colours, fonts, underline, images, tables) is dropped, the text kept.
void pasteHtml(QTextCursor &cursor, const QString &html);

} // namespace vantu::compose
