/*
 * Reads and writes the composer's message format on Qt text formats: character marks, links and
 * mention chip properties, plus block kinds from list and block formats. marksOf and setMark read
 * and write the four marks, and formatWithMarks builds a fresh format from a set of them.
 * mentionFormat builds on formatWithMarks, dropping code and links and stamping each chip with a
 * user id, a process-wide serial and its text. blockKindOf and listStartOf classify a block for
 * code that walks the document.
 */
#include "ComposeDocument.h"

#include <QAtomicInt>
#include <QFont>
#include <QTextList>

#include <algorithm>

namespace vantu::compose {

namespace {

// The counter is process-wide and atomic, so chips made on any thread still get distinct serials;
// it starts at 1.
QAtomicInt nextMentionSerial{1};

// This is the one family that code text is given, and isMonospaceFamily recognises it again when
// the format is read back.
const QStringList MONOSPACE_FAMILIES{QStringLiteral("monospace")};

// Pasted rich text marks code with a monospace font family rather than fixed pitch.
bool isMonospaceFamily(const QTextCharFormat &format)
{
    static const QStringList CODE_FAMILIES{QStringLiteral("monospace"),   QStringLiteral("courier"),
                                           QStringLiteral("courier new"), QStringLiteral("consolas"),
                                           QStringLiteral("menlo"),       QStringLiteral("monaco")};
    // The raw property is read and each entry lower-cased, so "Courier New" matches "courier new".
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    return std::any_of(families.begin(), families.end(),
                       [](const QString &family) { return CODE_FAMILIES.contains(family.toLower()); });
}

} // namespace

Marks marksOf(const QTextCharFormat &format)
{
    Marks marks;
    // Any weight from DemiBold (600) up counts as bold, so pasted semibold text reads as bold;
    // setMark always writes Bold (700).
    if (format.fontWeight() >= QFont::DemiBold)
        marks |= Mark::Bold;
    if (format.fontItalic())
        marks |= Mark::Italic;
    if (format.fontStrikeOut())
        marks |= Mark::Strikethrough;
    // Either fixed pitch or a known family is enough, so pasted code that carries only a font
    // family still reads as code.
    if (format.fontFixedPitch() || isMonospaceFamily(format))
        marks |= Mark::Code;
    return marks;
}

void setMark(QTextCharFormat &format, Mark mark, bool on)
{
    switch (mark) {
    case Mark::Bold:
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
        break;
    case Mark::Italic:
        format.setFontItalic(on);
        break;
    case Mark::Strikethrough:
        format.setFontStrikeOut(on);
        break;
    case Mark::Code:
        format.setFontFixedPitch(on);
        // Turning code off clears the whole family list, not just the monospace entry, so any
        // other family set on the text goes with it.
        if (on)
            format.setFontFamilies(MONOSPACE_FAMILIES);
        else
            format.clearProperty(QTextFormat::FontFamilies);
        break;
    }
}

QTextCharFormat formatWithMarks(Marks marks)
{
    QTextCharFormat format;
    // A mark outside the set is left at the new format's default rather than explicitly cleared.
    for (const Mark mark : {Mark::Bold, Mark::Italic, Mark::Strikethrough, Mark::Code})
        if (marks.testFlag(mark))
            setMark(format, mark, true);
    return format;
}

QString linkOf(const QTextCharFormat &format)
{
    // A href is only reported when IsAnchor is set, so a stray AnchorHref on plain text does not
    // read as a link.
    return format.isAnchor() ? format.anchorHref() : QString();
}

void setLink(QTextCharFormat &format, const QString &href)
{
    // An empty href removes the link entirely by clearing both properties, rather than leaving an
    // anchor with no target.
    if (href.isEmpty()) {
        format.clearProperty(QTextFormat::IsAnchor);
        format.clearProperty(QTextFormat::AnchorHref);
        return;
    }
    format.setAnchor(true);
    format.setAnchorHref(href);
}

QString mentionUserIdOf(const QTextCharFormat &format)
{
    // stringProperty returns empty when the property is absent, so ordinary text reads as no
    // mention.
    return format.stringProperty(MENTION_USER_ID_PROPERTY);
}

QTextCharFormat mentionFormat(const QString &userId, const QString &label, const QTextCharFormat &base)
{
    // The new format starts from base's marks minus code. Because formatWithMarks builds a fresh
    // format, base's link and any other properties are not carried over.
    QTextCharFormat format = formatWithMarks(marksOf(base) & ~Marks(Mark::Code));
    format.setProperty(MENTION_USER_ID_PROPERTY, userId);
    // fetchAndAddRelaxed returns the value before the add, so successive chips get serials 1, 2, 3
    // and so on.
    format.setProperty(MENTION_SERIAL_PROPERTY, nextMentionSerial.fetchAndAddRelaxed(1));
    format.setProperty(MENTION_TEXT_PROPERTY, mentionChipText(label));
    return format;
}

QString mentionChipText(const QString &label)
{
    return QLatin1Char('@') + label;
}

BlockKind blockKindOf(const QTextBlock &block)
{
    if (const QTextList *list = block.textList()) {
        // Decimal, alphabetic and roman styles count as numbered lists; every other style, disc
        // included, counts as a bullet list.
        switch (list->format().style()) {
        case QTextListFormat::ListDecimal:
        case QTextListFormat::ListLowerAlpha:
        case QTextListFormat::ListUpperAlpha:
        case QTextListFormat::ListLowerRoman:
        case QTextListFormat::ListUpperRoman:
            return BlockKind::NumberedList;
        default:
            return BlockKind::BulletList;
        }
    }
    // List membership is checked first, so a list item that also has a code fence or a quote level
    // still reads as a list.
    const QTextBlockFormat format = block.blockFormat();
    // Either the fence property or non-breakable lines marks a code block, so pasted preformatted
    // text reads as code too.
    if (format.hasProperty(QTextFormat::BlockCodeFence) || format.nonBreakableLines())
        return BlockKind::CodeBlock;
    // Any quote level above zero counts as a quote; deeper levels are not told apart.
    if (format.intProperty(QTextFormat::BlockQuoteLevel) > 0)
        return BlockKind::Quote;
    return BlockKind::Paragraph;
}

int listStartOf(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    // Blocks outside a list, and lists without the property, start at 1.
    if (!list || !list->format().hasProperty(LIST_START_PROPERTY))
        return 1;
    return list->format().intProperty(LIST_START_PROPERTY);
}

} // namespace vantu::compose
