#pragma once

// How the composer's QTextDocument holds the message format, shared by the writer, the reader and the
// editing operations:
// - marks live in the character format: bold (weight DemiBold or heavier), italic, strikethrough, inline
//   code (fixed pitch), links (anchor with its href). Underline is not a mark: the message format has no
//   notation for it, so the editor neither offers nor keeps it.
// - a mention chip is the text "@" + label whose character format carries MENTION_USER_ID_PROPERTY (the
//   user id) and MENTION_SERIAL_PROPERTY (unique per chip, so two chips side by side never merge into one
//   fragment). The chip is kept whole by MentionChips (see MentionChips.h).
// - block kinds: a bulleted or numbered list is a QTextList (disc or decimal style); a quote has
//   QTextFormat::BlockQuoteLevel 1; a code block has QTextFormat::BlockCodeFence set. Everything else is a
//   paragraph. A line break inside a block is QChar::LineSeparator (what Shift+Enter inserts).

#include <QFlags>
#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFormat>

namespace vantu::compose {

enum class Mark : quint8 { Bold = 0x1, Italic = 0x2, Strikethrough = 0x4, Code = 0x8 };
Q_DECLARE_FLAGS(Marks, Mark)

enum class BlockKind : quint8 { Paragraph, BulletList, NumberedList, Quote, CodeBlock };

inline constexpr int MENTION_USER_ID_PROPERTY = QTextFormat::UserProperty + 0x5601;
inline constexpr int MENTION_SERIAL_PROPERTY = QTextFormat::UserProperty + 0x5602;
// The text the chip was made with ("@" + label), so a damaged chip can be recognised.
inline constexpr int MENTION_TEXT_PROPERTY = QTextFormat::UserProperty + 0x5604;
// The first number of a numbered list read from a message that did not start at 1.
inline constexpr int LIST_START_PROPERTY = QTextFormat::UserProperty + 0x5603;
// Left margin of quote blocks in the editor, in pixels.
inline constexpr qreal QUOTE_MARGIN = 12;

Marks marksOf(const QTextCharFormat &format);
// Sets or clears one mark on a character format (code also sets a monospace family for display).
void setMark(QTextCharFormat &format, Mark mark, bool on);
// The character format of text carrying exactly these marks (no link, no mention).
QTextCharFormat formatWithMarks(Marks marks);

QString linkOf(const QTextCharFormat &format);
void setLink(QTextCharFormat &format, const QString &href);

// The user id of the mention chip this character belongs to, or an empty string.
QString mentionUserIdOf(const QTextCharFormat &format);
// The format of a new mention chip for this user, on top of the given marks (links and code dropped).
QTextCharFormat mentionFormat(const QString &userId, const QString &label, const QTextCharFormat &base = {});
QString mentionChipText(const QString &label);

BlockKind blockKindOf(const QTextBlock &block);
// The first number of the list a numbered block belongs to (1 unless read from a message starting elsewhere).
int listStartOf(const QTextBlock &block);

} // namespace vantu::compose

Q_DECLARE_OPERATORS_FOR_FLAGS(vantu::compose::Marks)
