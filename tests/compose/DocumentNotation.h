/*
 * Turns a composer QTextDocument into a list of notation strings and builds a document back from
 * such a list, so test tables can compare documents as plain text. describe() walks blocks and
 * fragments, merging neighbouring fragments with equal flags into one run and removing chip
 * serials. build() clears the document, then adds each block in turn with its block and list
 * format and inserts every run with the character format its flags describe. Both lean on the
 * composer's own helpers (blockKindOf, marksOf, setMark, mentionFormat and others) to read and set
 * kinds and marks.
 */
#pragma once

// A compact text form of the composer's document for test tables, read and written by the tests:
// one string per block, "<kind>:" then runs separated by "¦". Kinds: P paragraph, B bulleted item,
// N numbered item ("N3:" for a list starting at 3), Q quote, C code block (its text as is). A run may
// start with «flags»: b bold, i italic, s strikethrough, c code, l=<address> link, @<user id> a mention
// chip (the run's text is the chip's text). "⏎" stands for a line break. Consecutive B (or N) blocks
// form one list.

#include "compose/ComposeDocument.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace notation {

using namespace vantu::compose;

// Characters unlikely in test text, so splitting on them never cuts into a run's words.
inline const QChar RUN_SEPARATOR(u'¦');
inline const QChar FLAGS_OPEN(u'«');
inline const QChar FLAGS_CLOSE(u'»');
inline const QChar LINE_BREAK(u'⏎');

inline QString kindCode(const QTextBlock &block)
{
    switch (blockKindOf(block)) {
    case BlockKind::Paragraph:
        return QStringLiteral("P");
    case BlockKind::BulletList:
        return QStringLiteral("B");
    case BlockKind::NumberedList: {
        const int start = listStartOf(block);
        // A numbered list starting at 1 is plain "N"; one starting at 3 is "N3".
        return start == 1 ? QStringLiteral("N") : QStringLiteral("N%1").arg(start);
    }
    case BlockKind::Quote:
        return QStringLiteral("Q");
    case BlockKind::CodeBlock:
        return QStringLiteral("C");
    }
    // Reached only for a kind the switch does not list.
    return {};
}

// Flags come in a fixed order (b, i, s, c, link, mention) joined by commas, so equal formats
// always give equal strings.
inline QString flagsOf(const QTextCharFormat &format)
{
    QStringList flags;
    const Marks marks = marksOf(format);
    if (marks.testFlag(Mark::Bold))
        flags << QStringLiteral("b");
    if (marks.testFlag(Mark::Italic))
        flags << QStringLiteral("i");
    if (marks.testFlag(Mark::Strikethrough))
        flags << QStringLiteral("s");
    if (marks.testFlag(Mark::Code))
        flags << QStringLiteral("c");
    if (const QString link = linkOf(format); !link.isEmpty())
        flags << QStringLiteral("l=") + link;
    // Written as "@id#serial"; describe() later removes the "#serial" part.
    if (const QString id = mentionUserIdOf(format); !id.isEmpty())
        flags << QLatin1Char('@') + id + QLatin1Char('#') + format.property(MENTION_SERIAL_PROPERTY).toString();
    return flags.join(QLatin1Char(','));
}

inline QString visible(QString text)
{
    // Line breaks inside a block are shown as ⏎, so a block stays on one table line.
    text.replace(QChar::LineSeparator, LINE_BREAK);
    return text;
}

inline QStringList describe(const QTextDocument &document)
{
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line = kindCode(block) + QLatin1Char(':');
        // A code block's text is written as is, with no runs or flags.
        if (blockKindOf(block) == BlockKind::CodeBlock) {
            blocks << line + visible(block.text());
            continue;
        }
        QStringList runs;
        QString previousFlags;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString flags = flagsOf(fragment.charFormat());
            // Fragments whose formats differ only in what flagsOf ignores give equal flags and are
            // merged into one run.
            if (!runs.isEmpty() && flags == previousFlags) {
                runs.last() += visible(fragment.text());
                continue;
            }
            previousFlags = flags;
            runs << (flags.isEmpty() ? QString() : FLAGS_OPEN + flags + FLAGS_CLOSE) + visible(fragment.text());
        }
        // Chip serials only tell chips apart; the table shows the user id.
        for (QString &run : runs)
            run.remove(QRegularExpression(QStringLiteral("#\\d+(?=[,»])")));
        blocks << line + runs.join(RUN_SEPARATOR);
    }
    // An empty document still has one empty paragraph, which reads as an empty list.
    if (blocks == QStringList{QStringLiteral("P:")})
        return {};
    return blocks;
}

// Builds a document from its notation.
inline void build(const QStringList &blocks, QTextDocument *document)
{
    document->clear();
    QTextCursor cursor(document);
    QTextList *list = nullptr;
    QString listKind;
    // The first block reuses the block the cleared document already has; later ones insert a new
    // block.
    bool first = true;
    for (const QString &block : blocks) {
        const qsizetype colon = block.indexOf(QLatin1Char(':'));
        const QString kind = block.left(colon);
        QString body = block.mid(colon + 1);
        // ⏎ turns back into Qt's line separator before the text is inserted.
        body.replace(LINE_BREAK, QChar::LineSeparator);
        QTextBlockFormat format;
        if (kind == QLatin1String("Q")) {
            format.setProperty(QTextFormat::BlockQuoteLevel, 1);
        } else if (kind == QLatin1String("C")) {
            format.setProperty(QTextFormat::BlockCodeFence, QVariant(QChar(u'`')));
            format.setNonBreakableLines(true);
        }
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format, QTextCharFormat());
        first = false;
        const bool isList = kind.startsWith(QLatin1Char('B')) || kind.startsWith(QLatin1Char('N'));
        // Only the letter is compared, so "N" after "N3" joins the same list, while B after N
        // starts a new one.
        if (isList && list && kind.left(1) == listKind.left(1)) {
            list->add(cursor.block());
        } else if (isList) {
            QTextListFormat listFormat;
            listFormat.setStyle(kind.startsWith(QLatin1Char('N')) ? QTextListFormat::ListDecimal
                                                                  : QTextListFormat::ListDisc);
            // "N3" stores a start of 3; "N" and "B" store none.
            if (kind.size() > 1)
                listFormat.setProperty(LIST_START_PROPERTY, kind.mid(1).toInt());
            list = cursor.createList(listFormat);
            listKind = kind;
        } else {
            // Any non-list block ends the list, so B, P, B gives two separate lists.
            list = nullptr;
        }
        if (kind == QLatin1String("C")) {
            // The whole body goes in with the code mark, ¦ included, as code text is not split
            // into runs.
            cursor.insertText(body, formatWithMarks(Mark::Code));
            continue;
        }
        for (const QString &run : body.split(RUN_SEPARATOR)) {
            QTextCharFormat charFormat;
            QString text = run;
            if (run.startsWith(FLAGS_OPEN)) {
                const qsizetype close = run.indexOf(FLAGS_CLOSE);
                // The text is whatever follows the first »; a run without flags keeps its whole
                // text.
                text = run.mid(close + 1);
                QString mention;
                for (const QString &flag : run.mid(1, close - 1).split(QLatin1Char(','))) {
                    if (flag == QLatin1String("b"))
                        setMark(charFormat, Mark::Bold, true);
                    else if (flag == QLatin1String("i"))
                        setMark(charFormat, Mark::Italic, true);
                    else if (flag == QLatin1String("s"))
                        setMark(charFormat, Mark::Strikethrough, true);
                    else if (flag == QLatin1String("c"))
                        setMark(charFormat, Mark::Code, true);
                    else if (flag.startsWith(QLatin1String("l=")))
                        setLink(charFormat, flag.mid(2));
                    else if (flag.startsWith(QLatin1Char('@')))
                        mention = flag.mid(1);
                }
                // The chip gets the run's text without its first character, on top of the marks
                // already set.
                if (!mention.isEmpty())
                    charFormat = mentionFormat(mention, text.mid(1), charFormat);
            }
            cursor.insertText(text, charFormat);
        }
    }
}

} // namespace notation
