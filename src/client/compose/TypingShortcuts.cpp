// Markdown-style typing shortcuts of EditorCommands.h.

#include "EditorCommands.h"
#include "EditorCommands_p.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QTextList>

namespace vantu::compose {

using namespace detail;

namespace {

bool isSpace(QChar ch)
{
    return ch.isSpace() || ch == QChar::LineSeparator;
}

// "- " / "1. " / "> " typed at the start of a paragraph, "```" as a paragraph's first characters; the
// same at the start of a later line of a paragraph, which then starts a paragraph of its own first.
bool applyBlockShortcut(QTextCursor &cursor, QChar typed, const QString &blockBefore)
{
    if (blockKindAt(cursor) != BlockKind::Paragraph)
        return false;
    const qsizetype lineStart = blockBefore.lastIndexOf(QChar::LineSeparator) + 1;
    const QString before = blockBefore.mid(lineStart);
    std::optional<BlockKind> kind;
    int start = 1;
    if (typed == QLatin1Char(' ')) {
        static const QRegularExpression numbered(QStringLiteral("^([0-9]{1,9})[.)] $"));
        if (before == QLatin1String("- ") || before == QLatin1String("* ") || before == QLatin1String("+ ")) {
            kind = BlockKind::BulletList;
        } else if (before == QLatin1String("> ")) {
            kind = BlockKind::Quote;
        } else if (const auto match = numbered.match(before); match.hasMatch()) {
            kind = BlockKind::NumberedList;
            start = match.captured(1).toInt();
        }
    } else if (typed == QLatin1Char('`') && before == QLatin1String("```")) {
        kind = BlockKind::CodeBlock;
    }
    if (!kind)
        return false;
    cursor.beginEditBlock();
    if (lineStart > 0) {
        // The line break before the line becomes a block break (the caret's cursor follows the edit).
        QTextCursor lineBreak(cursor.document());
        lineBreak.setPosition(cursor.block().position() + int(lineStart) - 1);
        lineBreak.setPosition(cursor.block().position() + int(lineStart), QTextCursor::KeepAnchor);
        lineBreak.removeSelectedText();
        lineBreak.insertBlock();
    }
    QTextCursor marker(cursor.block());
    marker.setPosition(cursor.position(), QTextCursor::KeepAnchor);
    marker.removeSelectedText();
    setBlockKind(cursor, *kind);
    if (QTextList *list = cursor.block().textList(); list && start != 1 && list->count() == 1) {
        QTextListFormat format = list->format();
        format.setProperty(LIST_START_PROPERTY, start);
        list->setFormat(format);
    }
    cursor.endEditBlock();
    return true;
}

struct InlineShortcut
{
    QLatin1String delimiter;
    Mark mark;
};

// Longer delimiters first, so "**x**" is bold rather than italic around "*x*".
const InlineShortcut INLINE_SHORTCUTS[] = {
    {QLatin1String("**"), Mark::Bold},  {QLatin1String("__"), Mark::Bold},  {QLatin1String("~~"), Mark::Strikethrough},
    {QLatin1String("*"), Mark::Italic}, {QLatin1String("_"), Mark::Italic}, {QLatin1String("`"), Mark::Code},
};

// Whether [start, end) of the document is ordinary text: no chip, no code, no line break.
bool isPlainStretch(QTextDocument *document, int start, int end)
{
    bool plain = true;
    forEachFragment(document, start, end, [&](int, int, const QTextCharFormat &format) {
        plain = plain && mentionUserIdOf(format).isEmpty() && !marksOf(format).testFlag(Mark::Code);
    });
    return plain;
}

bool applyInlineShortcut(QTextCursor &cursor, const QString &before)
{
    if (blockKindAt(cursor) == BlockKind::CodeBlock)
        return false;
    QTextDocument *document = cursor.document();
    const int blockStart = cursor.block().position();
    for (const InlineShortcut &shortcut : INLINE_SHORTCUTS) {
        const QString delimiter = shortcut.delimiter;
        const qsizetype width = delimiter.size();
        if (!before.endsWith(delimiter))
            continue;
        const qsizetype closing = before.size() - width;
        // A single delimiter that is half of a double one is not a shortcut of its own.
        if (width == 1 && closing > 0 && before[closing - 1] == delimiter[0])
            continue;
        const qsizetype searchFrom = closing - width - 1; // leaves at least one character inside
        if (searchFrom < 0)
            continue;
        const qsizetype opening = before.lastIndexOf(delimiter, searchFrom);
        if (opening < 0)
            continue;
        if (width == 1 && ((opening > 0 && before[opening - 1] == delimiter[0]) || before[opening + 1] == delimiter[0]))
            continue;
        const QString content = before.mid(opening + width, closing - opening - width);
        if (content.isEmpty() || isSpace(content.front()) || isSpace(content.back()) ||
            content.contains(QChar::LineSeparator))
            continue;
        // The opening delimiter starts a word: "snake_case_name" and "2*3*4" stay as typed.
        if (opening > 0 && (before[opening - 1].isLetterOrNumber() || before[opening - 1] == QLatin1Char('\\')))
            continue;
        const int open = blockStart + int(opening);
        const int close = blockStart + int(closing);
        if (!isPlainStretch(document, open, close + int(width)))
            continue;
        cursor.beginEditBlock();
        QTextCursor edit(document);
        edit.setPosition(close);
        edit.setPosition(close + int(width), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        edit.setPosition(open);
        edit.setPosition(open + int(width), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
        forEachFragment(document, open, close - int(width), [&](int a, int b, QTextCharFormat format) {
            setMark(format, shortcut.mark, true);
            setFormatOn(document, a, b, format);
        });
        cursor.setPosition(close - int(width));
        // Typing on after the shortcut continues without the mark.
        QTextCharFormat next = typingFormat(cursor);
        setMark(next, shortcut.mark, false);
        cursor.setCharFormat(next);
        cursor.endEditBlock();
        return true;
    }
    return false;
}

// A space or line break typed after an address makes the address a link.
bool applyAddressShortcut(QTextCursor &cursor, const QString &before)
{
    qsizetype wordStart = before.size() - 1;
    while (wordStart > 0 && !isSpace(before[wordStart - 1]))
        --wordStart;
    if (wordStart >= before.size() - 1)
        return false;
    const int blockStart = cursor.block().position();
    QTextDocument *document = cursor.document();
    const QString word = before.mid(wordStart, before.size() - 1 - wordStart);
    if (!addressPattern().match(word).hasMatch())
        return false;
    const int start = blockStart + int(wordStart);
    const int end = blockStart + int(before.size() - 1);
    auto linked = [&] {
        const auto format = formatOfCharAt(*document, start);
        return format && !linkOf(*format).isEmpty();
    };
    if (linked())
        return false;
    cursor.beginEditBlock();
    linkifyAddresses(document, start, end);
    cursor.endEditBlock();
    return linked();
}

} // namespace

bool applyTypingShortcut(QTextCursor &cursor)
{
    if (cursor.hasSelection() || cursor.positionInBlock() == 0)
        return false;
    const QString before = cursor.block().text().left(cursor.positionInBlock());
    const QChar typed = before.back();
    if (applyBlockShortcut(cursor, typed, before))
        return true;
    if (isSpace(typed))
        return applyAddressShortcut(cursor, before);
    return applyInlineShortcut(cursor, before);
}

} // namespace vantu::compose
