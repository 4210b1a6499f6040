#pragma once

// The message format of the composer: the editor's document (see ComposeDocument.h) to message Markdown
// and back.
//
// Writing: marks as **bold**, *italic*, ~~strikethrough~~, `code`, [text](address) (bold and italic as
// __bold__ and _italic_ where "*" would run into a neighbouring delimiter); paragraphs, "-" and
// numbered lists (tight), "> " quotes and fenced code blocks, separated by blank lines; a line break as a
// backslash at the end of the line, line breaks at the end of a block dropped; mention chips as
// "@{user id}"; "<" and ">" as "&lt;" and "&gt;"; characters Markdown would read as formatting escaped
// with a backslash. Spaces at the start and end of a line are not written (Markdown would drop them or
// read them as an indented code block), and marks never start or end on a space.
//
// Reading: Markdown (CommonMark with strikethrough) into the same document; every newline inside a
// paragraph is a line break; raw HTML stays literal text; "@uuid" and "@{uuid}" outside code become mention
// chips when the id is in `labels`. Formats the editor lacks keep their text: headings and tables become
// paragraphs, images become links to the image.
//
// For any document the writer produces `text` from, read(text) gives the same document again, and
// writing that gives `text` again.

#include <QHash>
#include <QString>

class QTextDocument;

namespace vantu::compose {

// The people a message may mention: user id (lower case) → the label a chip shows after "@".
using MentionLabels = QHash<QString, QString>;

QString writeMessage(const QTextDocument &document);

// Replaces the document's content with the message and clears its undo history (loading a draft or a
// message to edit is not an edit the user could undo).
void readMessage(const QString &markdown, QTextDocument *document, const MentionLabels &labels);

} // namespace vantu::compose
