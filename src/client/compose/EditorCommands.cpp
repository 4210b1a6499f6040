/*
 * Editing operations on the composer's rich-text document, each working through a QTextCursor. The
 * detail helpers underpin them: formatOfCharAt reads one character's format, forEachFragment
 * splits a range into pieces that share one format, and setFormatOn writes a whole format back
 * over a piece. typingFormat decides what newly inserted text looks like. Mentions, line breaks,
 * list items, links and plain pastes all insert with it. Edits that touch several pieces or blocks
 * are wrapped in beginEditBlock/endEditBlock so they undo as one step, and both paste paths finish
 * by turning addresses into links.
 */
#include "EditorCommands.h"

#include "EditorCommands_p.h"
#include "MessageFormat.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <algorithm>

namespace vantu::compose {

namespace detail {

std::optional<QTextCharFormat> formatOfCharAt(const QTextDocument &document, int position)
{
    // A block's length counts its closing separator, so a block at 10 holding "abc" has length 4.
    // Positions 10 to 12 are characters and 13 is the block end, which gives nullopt.
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid() || position >= block.position() + block.length() - 1)
        return std::nullopt; // the block's end is not a character of its text
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat();
    }
    return std::nullopt;
}

// Strips the three mention properties, so text typed or inserted beside a chip never becomes part
// of the chip's identity.
QTextCharFormat withoutChip(QTextCharFormat format)
{
    format.clearProperty(MENTION_USER_ID_PROPERTY);
    format.clearProperty(MENTION_SERIAL_PROPERTY);
    format.clearProperty(MENTION_TEXT_PROPERTY);
    return format;
}

// Each fragment is clipped to [start, end). For example, a fragment spanning 5 to 12 with a range
// of 8 to 20 yields the piece 8 to 12. The walk stops at the first block starting at or after end.
void forEachFragment(QTextDocument *document, int start, int end,
                     const std::function<void(int, int, const QTextCharFormat &)> &visit)
{
    struct Piece
    {
        int start;
        int end;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces; // gathered first: the visitor may change the fragments
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                pieces.push_back(Piece{from, to, fragment.charFormat()});
        }
    }
    for (const Piece &piece : pieces)
        visit(piece.start, piece.end, piece.format);
}

// setCharFormat replaces the format rather than merging into it, so callers pass a fragment's full
// format with only their change applied.
void setFormatOn(QTextDocument *document, int start, int end, const QTextCharFormat &format)
{
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
}

// Walks back while the previous character links to href, never past the block start. It then walks
// forward while the character at end does, and formatOfCharAt stops that walk at the block end. If
// the character at position does not link to href, the range stays empty there.
TextRange linkRange(const QTextDocument &document, int position, const QString &href)
{
    const QTextBlock block = document.findBlock(position);
    TextRange range{position, position};
    while (range.start > block.position()) {
        const auto format = formatOfCharAt(document, range.start - 1);
        if (!format || linkOf(*format) != href)
            break;
        --range.start;
    }
    for (;;) {
        const auto format = formatOfCharAt(document, range.end);
        if (!format || linkOf(*format) != href)
            break;
        ++range.end;
    }
    return range;
}

const QRegularExpression &addressPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:\\bhttps?://|\\bwww\\.)[^\\s<>\\x{2028}]+|"
                       "\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

void linkifyAddresses(QTextDocument *document, int start, int end)
{
    QTextCursor reader(document);
    reader.setPosition(start);
    reader.setPosition(end, QTextCursor::KeepAnchor);
    const QString text = reader.selectedText(); // block ends read as U+2029, one character as in the document
    // Because positions in text match document positions one to one, start plus capturedStart maps
    // a match back into the document.
    auto matches = addressPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString address = match.captured();
        // Punctuation ending a sentence is not part of the address; a ")" only when it closes nothing.
        while (!address.isEmpty()) {
            const QChar last = address.back();
            if (QStringLiteral(".,;:!?'\"]}*_~").contains(last) ||
                (last == QLatin1Char(')') && address.count(QLatin1Char('(')) < address.count(QLatin1Char(')'))))
                address.chop(1);
            else
                break;
        }
        if (address.isEmpty())
            continue;
        const int from = start + int(match.capturedStart());
        // The end comes from the trimmed address, so the dropped punctuation stays plain text.
        const int to = from + int(address.size());
        bool plain = true;
        // If any piece of the address is already a link, a mention chip or inline code, the whole
        // address is left untouched.
        forEachFragment(document, from, to, [&](int, int, const QTextCharFormat &format) {
            plain = plain && linkOf(format).isEmpty() && mentionUserIdOf(format).isEmpty() &&
                    !marksOf(format).testFlag(Mark::Code);
        });
        if (!plain)
            continue;
        const QString href = normaliseLinkAddress(address);
        // Applied piece by piece, so each fragment keeps its own marks and only gains the link.
        forEachFragment(document, from, to, [&](int a, int b, QTextCharFormat format) {
            setLink(format, href);
            setFormatOn(document, a, b, format);
        });
    }
}

} // namespace detail

using namespace detail;

// Intersects the marks of every selected piece that holds non-whitespace. A plain space between
// two bold words therefore does not clear Bold. A selection of whitespace only falls back to the
// typing marks.
Marks activeMarks(const QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return marksOf(typingFormat(cursor));
    QTextDocument *document = cursor.document();
    std::optional<Marks> common;
    forEachFragment(document, cursor.selectionStart(), cursor.selectionEnd(),
                    [&](int start, int end, const QTextCharFormat &format) {
                        QTextCursor piece(document);
                        piece.setPosition(start);
                        piece.setPosition(end, QTextCursor::KeepAnchor);
                        if (piece.selectedText().trimmed().isEmpty())
                            return;
                        common = common ? (*common & marksOf(format)) : marksOf(format);
                    });
    return common.value_or(marksOf(typingFormat(cursor)));
}

void toggleMark(QTextCursor &cursor, Mark mark)
{
    // Without a selection, setCharFormat only sets the cursor's own format for what it inserts
    // next; the document is unchanged.
    if (!cursor.hasSelection()) {
        QTextCharFormat format = typingFormat(cursor);
        setMark(format, mark, !marksOf(format).testFlag(mark));
        cursor.setCharFormat(format);
        return;
    }
    // The direction is decided once for the whole selection. A half-bold selection lacks Bold in
    // activeMarks, so all of it becomes bold.
    const bool on = !activeMarks(cursor).testFlag(mark);
    QTextDocument *document = cursor.document();
    cursor.beginEditBlock();
    forEachFragment(document, cursor.selectionStart(), cursor.selectionEnd(),
                    [&](int start, int end, QTextCharFormat format) {
                        if (mark == Mark::Code && !mentionUserIdOf(format).isEmpty())
                            return;
                        setMark(format, mark, on);
                        setFormatOn(document, start, end, format);
                    });
    cursor.endEditBlock();
}

// Uses the character before the caret, or the one after it at a block start, or the block's char
// format when the block is empty.
QTextCharFormat typingFormat(const QTextCursor &cursor)
{
    const QTextDocument &document = *cursor.document();
    const int position = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    const bool atBlockStart = position == cursor.document()->findBlock(position).position();
    const auto before = atBlockStart ? std::nullopt : formatOfCharAt(document, position - 1);
    const auto after = formatOfCharAt(document, position);
    QTextCharFormat format = before ? *before : after ? *after : cursor.block().charFormat();
    format = withoutChip(format);
    const QString link = linkOf(format);
    // The link is kept only when the characters on both sides carry the same link. Typing right
    // after "foo" linked, with plain text following, therefore gets no link.
    if (!link.isEmpty() && !(before && after && linkOf(*before) == link && linkOf(*after) == link))
        setLink(format, QString());
    return format;
}

BlockKind blockKindAt(const QTextCursor &cursor)
{
    return blockKindOf(cursor.block());
}

namespace {

void setCodeOnBlockText(QTextDocument *document, const QTextBlock &block, bool on)
{
    // The range ends at length - 1 so the block separator is not formatted. Chips keep their
    // format.
    forEachFragment(document, block.position(), block.position() + block.length() - 1,
                    [&](int start, int end, QTextCharFormat format) {
                        if (!mentionUserIdOf(format).isEmpty())
                            return;
                        setMark(format, Mark::Code, on);
                        setFormatOn(document, start, end, format);
                    });
}

bool isList(BlockKind kind)
{
    return kind == BlockKind::BulletList || kind == BlockKind::NumberedList;
}

} // namespace

void setBlockKind(QTextCursor &cursor, BlockKind kind)
{
    QTextDocument *document = cursor.document();
    // Both positions are block starts, so the loop's <= comparison includes the block holding the
    // selection end.
    const int firstPosition = document->findBlock(cursor.selectionStart()).position();
    const int lastPosition = document->findBlock(cursor.selectionEnd()).position();
    cursor.beginEditBlock();
    QTextList *list = nullptr;
    if (isList(kind)) {
        // Join the list right before the first block when it is of the same kind.
        const QTextBlock previous = document->findBlock(firstPosition).previous();
        // Reusing the list before the first block makes the new items continue it, for example its
        // numbering.
        if (previous.isValid() && blockKindOf(previous) == kind)
            list = previous.textList();
    }
    for (QTextBlock block = document->findBlock(firstPosition); block.isValid() && block.position() <= lastPosition;
         block = block.next()) {
        const BlockKind was = blockKindOf(block);
        // The block leaves its old list first; otherwise it would stay in that list while joining
        // or creating another.
        if (QTextList *oldList = block.textList())
            oldList->remove(block);
        QTextCursor blockCursor(block);
        QTextBlockFormat format = block.blockFormat();
        // Quote and code properties and indents are cleared, so every kind starts from a plain
        // block format before its own is added.
        format.clearProperty(QTextFormat::BlockQuoteLevel);
        format.clearProperty(QTextFormat::BlockCodeFence);
        format.clearProperty(QTextFormat::BlockCodeLanguage);
        format.clearProperty(QTextFormat::BlockNonBreakableLines);
        format.setLeftMargin(0);
        format.setIndent(0);
        if (kind == BlockKind::Quote) {
            format.setProperty(QTextFormat::BlockQuoteLevel, 1);
            format.setLeftMargin(QUOTE_MARGIN);
        } else if (kind == BlockKind::CodeBlock) {
            format.setProperty(QTextFormat::BlockCodeFence, QVariant(QChar(u'`')));
            format.setNonBreakableLines(true);
        }
        blockCursor.setBlockFormat(format);
        // The Code mark changes only when entering or leaving a code block. Quote to Paragraph
        // keeps the marks; CodeBlock to Quote strips Code from the text.
        if ((kind == BlockKind::CodeBlock) != (was == BlockKind::CodeBlock)) {
            setCodeOnBlockText(document, block, kind == BlockKind::CodeBlock);
            // What is typed into the block while it is empty takes this format.
            QTextCharFormat typing = block.charFormat();
            setMark(typing, Mark::Code, kind == BlockKind::CodeBlock);
            blockCursor.setBlockCharFormat(typing);
        }
        if (isList(kind)) {
            if (list) {
                list->add(block);
            } else {
                QTextListFormat listFormat;
                listFormat.setStyle(kind == BlockKind::NumberedList ? QTextListFormat::ListDecimal
                                                                    : QTextListFormat::ListDisc);
                // The created list is kept, so the following selected blocks are added to it
                // rather than each starting a list.
                list = blockCursor.createList(listFormat);
            }
        }
    }
    cursor.endEditBlock();
}

void toggleBlockKind(QTextCursor &cursor, BlockKind kind)
{
    QTextDocument *document = cursor.document();
    const int lastPosition = document->findBlock(cursor.selectionEnd()).position();
    bool all = true;
    for (QTextBlock block = document->findBlock(cursor.selectionStart());
         block.isValid() && block.position() <= lastPosition; block = block.next())
        all = all && blockKindOf(block) == kind;
    setBlockKind(cursor, all ? BlockKind::Paragraph : kind);
}

QString linkAt(const QTextCursor &cursor)
{
    const QTextDocument &document = *cursor.document();
    const int position = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
    // The character at the position wins. Otherwise the character before it counts, unless at a
    // block start, so a caret just after a link reports that link, unlike typingFormat.
    if (const auto at = formatOfCharAt(document, position); at && !linkOf(*at).isEmpty())
        return linkOf(*at);
    if (position > cursor.document()->findBlock(position).position())
        if (const auto before = formatOfCharAt(document, position - 1))
            return linkOf(*before);
    return {};
}

void applyLink(QTextCursor &cursor, const QString &address)
{
    QTextDocument *document = cursor.document();
    const QString href = normaliseLinkAddress(address);
    const QString existing = linkAt(cursor);
    int start = cursor.selectionStart();
    int end = cursor.selectionEnd();
    if (!existing.isEmpty()) {
        // Extends the range over the whole link the selection starts in, so editing a link changes
        // all of it.
        const TextRange atStart = linkRange(*document, start, existing);
        start = std::min(start, atStart.start);
        end = std::max(end, atStart.end);
    }
    if (cursor.hasSelection()) {
        // end - 1 is a real character because a selection means end > start. The range grows to
        // the end of a link touched by the last selected character.
        const auto last = formatOfCharAt(*document, end - 1);
        if (last && !linkOf(*last).isEmpty())
            end = std::max(end, linkRange(*document, end - 1, linkOf(*last)).end);
    }
    cursor.beginEditBlock();
    // Only reached with no selection and no link before or under the caret. An empty href then
    // inserts nothing.
    if (start == end) {
        if (!href.isEmpty()) {
            QTextCharFormat format = typingFormat(cursor);
            setLink(format, href);
            cursor.insertText(href, format);
        }
        cursor.endEditBlock();
        return;
    }
    forEachFragment(document, start, end, [&](int a, int b, QTextCharFormat format) {
        if (!mentionUserIdOf(format).isEmpty())
            return; // a chip is never a link
        // An empty href clears the link over the range.
        setLink(format, href);
        setFormatOn(document, a, b, format);
    });
    cursor.endEditBlock();
}

QString normaliseLinkAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    static const QRegularExpression hostWithPort(QStringLiteral("^[A-Za-z0-9.-]+:[0-9]"));
    if (scheme.match(trimmed).hasMatch() && !hostWithPort.match(trimmed).hasMatch())
        return trimmed;
    // An "@" without "/" is taken as an e-mail address. "user@host/path" goes to https instead.
    if (trimmed.contains(QLatin1Char('@')) && !trimmed.contains(QLatin1Char('/')))
        return QStringLiteral("mailto:") + trimmed;
    return QStringLiteral("https://") + trimmed;
}

void insertMention(QTextCursor &cursor, const QString &userId, const QString &label)
{
    // The base format carries no link and no Code, so neither the chip nor the space after it
    // inherits them.
    QTextCharFormat base = typingFormat(cursor);
    setLink(base, QString());
    setMark(base, Mark::Code, false);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(mentionChipText(label), mentionFormat(userId, label, base));
    // The space uses the base format, so typing after the chip continues as plain text, not as
    // chip text.
    cursor.insertText(QStringLiteral(" "), base);
    cursor.endEditBlock();
}

namespace {

// Ends the quote or code block at the caret (its end) for a paragraph after it, dropping the empty lines
// typed to leave it; a block left empty becomes the paragraph itself.
void leaveBlock(QTextCursor &cursor, int emptyLines)
{
    cursor.beginEditBlock();
    // Selects the emptyLines line separators just before the caret so they are removed.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, emptyLines);
    cursor.removeSelectedText();
    // A length of 1 means only the separator is left. The emptied block itself becomes the
    // paragraph; otherwise a new block with default formats follows it.
    if (cursor.block().length() == 1)
        setBlockKind(cursor, BlockKind::Paragraph);
    else
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.endEditBlock();
}

} // namespace

void insertLineBreak(QTextCursor &cursor)
{
    const QString text = cursor.block().text();
    const QString lineBreak(QChar::LineSeparator);
    // atEnd is true only with no selection and the caret after the block's last character.
    const bool atEnd = !cursor.hasSelection() && cursor.positionInBlock() == text.size();
    switch (blockKindAt(cursor)) {
    case BlockKind::BulletList:
    case BlockKind::NumberedList:
        // An empty or blank item ends the list: the item becomes a paragraph instead of adding
        // another item.
        if (text.trimmed().isEmpty() && !cursor.hasSelection()) {
            setBlockKind(cursor, BlockKind::Paragraph);
            return;
        }
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        // The new block takes the current block's format, so it is inserted as another item.
        cursor.insertBlock(cursor.blockFormat(), withoutChip(typingFormat(cursor)));
        cursor.endEditBlock();
        return;
    case BlockKind::Quote:
        // An empty quote becomes a paragraph with nothing removed. A quote ending in a line break
        // loses that one break before the paragraph follows.
        if (atEnd && (text.isEmpty() || text.endsWith(lineBreak))) {
            leaveBlock(cursor, text.isEmpty() ? 0 : 1);
            return;
        }
        break;
    case BlockKind::CodeBlock:
        // Empty lines are common in code: two at the end leave it.
        if (atEnd && (text == lineBreak || text.endsWith(lineBreak + lineBreak))) {
            // "x" plus two line breaks removes both and starts a paragraph after "x". A block
            // holding a single line break removes it and becomes the paragraph.
            leaveBlock(cursor, int(std::min<qsizetype>(2, text.size())));
            return;
        }
        break;
    case BlockKind::Paragraph:
        break;
    }
    // Paragraphs and the middle lines of quotes and code blocks get a line break inside the block.
    const QTextCharFormat format = typingFormat(cursor);
    cursor.insertText(lineBreak, format);
}

bool resetBlockAtStart(QTextCursor &cursor)
{
    // Any selection, any position after the block start, or a plain paragraph returns false
    // without touching the document.
    if (cursor.hasSelection() || cursor.positionInBlock() != 0 || blockKindAt(cursor) == BlockKind::Paragraph)
        return false;
    setBlockKind(cursor, BlockKind::Paragraph);
    return true;
}

void pastePlainText(QTextCursor &cursor, const QString &pasted)
{
    QString text = pasted;
    // CRLF is collapsed first so it becomes one line break rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QChar &ch : text)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator)
            ch = QChar::LineSeparator;
    // Tabs and line breaks survive. Other control characters and the object replacement character
    // are dropped.
    text.removeIf([](QChar ch) {
        return ch != QLatin1Char('\t') && ch != QChar::LineSeparator &&
               (ch.category() == QChar::Other_Control || ch == QChar::ObjectReplacementCharacter);
    });
    QTextCharFormat format = typingFormat(cursor);
    // Pasted text is not linked just because it lands inside or beside a link; only linkification
    // adds links.
    setLink(format, QString());
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = cursor.position();
    cursor.insertText(text, format);
    // Addresses pasted as inline code or into a code block stay plain text.
    if (!marksOf(format).testFlag(Mark::Code) && blockKindAt(cursor) != BlockKind::CodeBlock)
        linkifyAddresses(cursor.document(), start, cursor.position());
    cursor.endEditBlock();
}

void pasteHtml(QTextCursor &cursor, const QString &html)
{
    // Through the message format and back: exactly what a message can hold survives.
    QTextDocument rich;
    rich.setHtml(html);
    QTextDocument clean;
    readMessage(writeMessage(rich), &clean, {});
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = cursor.position();
    if (clean.blockCount() == 1 && blockKindOf(clean.begin()) == BlockKind::Paragraph) {
        // One paragraph joins the block at the caret instead of bringing its own block format.
        QTextCursor all(&clean);
        all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.insertFragment(all.selection());
    } else {
        // Several blocks, or a block of another kind, keep their own block formats.
        cursor.insertFragment(QTextDocumentFragment(&clean));
    }
    // Linkification covers only the inserted range, and skips addresses that are already links,
    // chips or code.
    linkifyAddresses(cursor.document(), start, cursor.position());
    cursor.endEditBlock();
}

} // namespace vantu::compose
