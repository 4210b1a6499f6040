// The writer half of MessageFormat.h: the editor's document to message Markdown.

#include "ComposeDocument.h"
#include "MessageFormat.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>
#include <vector>

namespace vantu::compose {

namespace {

constexpr int NO_LINK = -1;
constexpr int NO_MENTION = -1;

// One character of a line (or a whole mention chip) with what the writer needs of its format.
struct Cell
{
    QChar ch;
    Marks marks;
    int link = NO_LINK;       // index into LineWriter::links
    int mention = NO_MENTION; // index into LineWriter::mentions; the chip is one cell
    bool isSpace() const { return mention == NO_MENTION && (ch == QLatin1Char(' ') || ch == QLatin1Char('\t')); }
};

// A stretch of cells with one format.
struct Run
{
    qsizetype begin = 0;
    qsizetype end = 0;
    Marks marks;
    int link = NO_LINK;
    int mention = NO_MENTION;
};

// The delimiters that nest: the link (with its address) and the marks other than code, which is written
// in one piece because nothing may nest inside it.
enum class Delimiter : quint8 { Link, Bold, Italic, Strikethrough };
constexpr Delimiter DELIMITER_ORDER[] = {Delimiter::Link, Delimiter::Bold, Delimiter::Italic, Delimiter::Strikethrough};

bool isLineSeparator(QChar ch)
{
    return ch == QChar::LineSeparator || ch == QLatin1Char('\n') || ch == QLatin1Char('\r') ||
           ch == QChar::ParagraphSeparator;
}

bool isWordChar(QChar ch)
{
    return ch.isLetterOrNumber();
}

// "&name;", "&#123;" or "&#x1F;" after an ampersand would be read as a character reference.
bool startsEntity(QStringView text, qsizetype ampersand)
{
    qsizetype i = ampersand + 1;
    if (i < text.size() && text[i] == QLatin1Char('#')) {
        ++i;
        if (i < text.size() && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X')))
            ++i;
    }
    const qsizetype first = i;
    while (i < text.size() && text[i].isLetterOrNumber() && text[i].unicode() < 128)
        ++i;
    return i > first && i < text.size() && text[i] == QLatin1Char(';');
}

bool isSpaceOrEnd(QStringView text, qsizetype i)
{
    return i >= text.size() || text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t');
}

// How many leading characters of a line's first text need a backslash before the first of them so the
// line is not read as a list item, heading or the underline of a heading: 0 or 1 (the escaped character's
// index is returned through `at`).
bool needsLineStartEscape(QStringView text, bool wholeLine, qsizetype *at)
{
    if (text.isEmpty())
        return false;
    const QChar first = text[0];
    *at = 0;
    if (first == QLatin1Char('-'))
        return true;
    if (first == QLatin1Char('+'))
        return isSpaceOrEnd(text, 1);
    if (first == QLatin1Char('#')) {
        qsizetype n = 0;
        while (n < text.size() && text[n] == QLatin1Char('#'))
            ++n;
        return n <= 6 && isSpaceOrEnd(text, n);
    }
    if (first == QLatin1Char('=')) // a line of "=" under a text line makes it a heading
        return wholeLine && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char('='); });
    if (first.isDigit() && first.unicode() < 128) {
        qsizetype n = 0;
        while (n < text.size() && n < 10 && text[n].isDigit() && text[n].unicode() < 128)
            ++n;
        if (n <= 9 && n < text.size() && (text[n] == QLatin1Char('.') || text[n] == QLatin1Char(')')) &&
            isSpaceOrEnd(text, n + 1)) {
            *at = n;
            return true;
        }
    }
    return false;
}

void appendEscapedText(QString &out, QStringView text, bool atLineStart, bool wholeLine)
{
    qsizetype lineStartEscape = -1;
    if (atLineStart) {
        qsizetype at = 0;
        if (needsLineStartEscape(text, wholeLine, &at))
            lineStartEscape = at;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (i == lineStartEscape) {
            out += QLatin1Char('\\');
            out += ch;
            continue;
        }
        switch (ch.unicode()) {
        case '\\':
        case '`':
        case '*':
        case '~':
        case '[':
        case ']':
            out += QLatin1Char('\\');
            out += ch;
            break;
        case '_': {
            // Underscores inside a word never make emphasis; elsewhere they could.
            qsizetype last = i;
            while (last + 1 < text.size() && text[last + 1] == QLatin1Char('_'))
                ++last;
            const bool insideWord =
                i > 0 && isWordChar(text[i - 1]) && last + 1 < text.size() && isWordChar(text[last + 1]);
            for (qsizetype k = i; k <= last; ++k) {
                if (!insideWord)
                    out += QLatin1Char('\\');
                out += QLatin1Char('_');
            }
            i = last;
            break;
        }
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '&':
            out += startsEntity(text, i) ? QLatin1String("&amp;") : QLatin1String("&");
            break;
        default:
            out += ch;
        }
    }
}

void appendLinkDestination(QString &out, const QString &href)
{
    out += QLatin1Char('(');
    for (qsizetype i = 0; i < href.size(); ++i) {
        const QChar ch = href[i];
        switch (ch.unicode()) {
        case ' ':
            out += QLatin1String("%20");
            break;
        case '<':
            out += QLatin1String("%3C");
            break;
        case '>':
            out += QLatin1String("%3E");
            break;
        case '\\':
        case '(':
        case ')':
        case '`':
            out += QLatin1Char('\\');
            out += ch;
            break;
        case '&':
            if (startsEntity(href, i))
                out += QLatin1Char('\\');
            out += ch;
            break;
        default:
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                out += QLatin1Char('%') + QString::number(ch.unicode(), 16).rightJustified(2, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char(')');
}

qsizetype longestBacktickRun(const QString &content)
{
    qsizetype longest = 0;
    qsizetype current = 0;
    for (const QChar ch : content) {
        current = ch == QLatin1Char('`') ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

void appendCodeSpan(QString &out, const QString &content)
{
    const qsizetype longest = longestBacktickRun(content);
    const QString fence(longest + 1, QLatin1Char('`'));
    const bool allSpaces = std::all_of(content.begin(), content.end(), [](QChar c) { return c == QLatin1Char(' '); });
    // A space on both sides is taken off when read, and a backtick at an edge would join the fence.
    const bool pad = content.startsWith(QLatin1Char('`')) || content.endsWith(QLatin1Char('`')) ||
                     (!allSpaces && content.startsWith(QLatin1Char(' ')) && content.endsWith(QLatin1Char(' ')));
    out += fence;
    if (pad)
        out += QLatin1Char(' ');
    out += content;
    if (pad)
        out += QLatin1Char(' ');
    out += fence;
}

// Writes the lines of one block's text (not a code block).
class LineWriter
{
public:
    // Splits the block into lines of cells.
    void readBlock(const QTextBlock &block)
    {
        m_lines.clear();
        m_links.clear();
        m_mentions.clear();
        m_mentionSerials.clear();
        m_lines.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString userId = mentionUserIdOf(format);
            const Marks marks = marksOf(format);
            if (!userId.isEmpty()) {
                // Consecutive fragments of one chip (split by a change of marks) are still one chip.
                const QVariant serial = format.property(MENTION_SERIAL_PROPERTY);
                std::vector<Cell> &line = m_lines.back();
                if (!line.empty() && line.back().mention != NO_MENTION && m_mentions[line.back().mention] == userId &&
                    m_mentionSerials[line.back().mention] == serial)
                    continue;
                m_mentions.push_back(userId);
                m_mentionSerials.push_back(serial);
                line.push_back(Cell{QChar(), marks & ~Marks(Mark::Code), NO_LINK, int(m_mentions.size() - 1)});
                continue;
            }
            int link = NO_LINK;
            if (const QString href = linkOf(format); !href.isEmpty()) {
                if (m_links.empty() || m_links.back() != href)
                    m_links.push_back(href);
                link = int(m_links.size() - 1);
            }
            const QString text = fragment.text();
            for (const QChar ch : text) {
                if (isLineSeparator(ch)) {
                    m_lines.emplace_back();
                    continue;
                }
                // Control characters and the stand-ins of images and other objects are not text.
                if ((ch.category() == QChar::Other_Control && ch != QLatin1Char('\t')) ||
                    ch == QChar::ObjectReplacementCharacter)
                    continue;
                m_lines.back().push_back(Cell{ch, marks, link, NO_MENTION});
            }
        }
        for (auto &line : m_lines)
            normaliseSpaces(line);
        // Line breaks at the end of a block are not written.
        while (m_lines.size() > 1 && m_lines.back().empty())
            m_lines.pop_back();
    }

    bool isEmpty() const { return m_lines.size() == 1 && m_lines.front().empty(); }

    // Writes the lines; every line after the first starts with `continuation` (a list item's indent, a
    // quote's marker).
    void write(QString &out, const QString &continuation)
    {
        for (size_t i = 0; i < m_lines.size(); ++i) {
            if (i > 0) {
                out += QLatin1String("\\\n");
                out += continuation;
            }
            writeLine(out, m_lines[i]);
        }
    }

private:
    // Spaces at the edges of a line are dropped (Markdown would), and a space carries a mark only where
    // the text on both sides does, so no mark starts or ends on a space (an opening "**" before a space
    // is not read as one).
    void normaliseSpaces(std::vector<Cell> &line) const
    {
        const auto first = std::find_if(line.begin(), line.end(), [](const Cell &c) { return !c.isSpace(); });
        line.erase(line.begin(), first);
        while (!line.empty() && line.back().isSpace())
            line.pop_back();
        for (size_t i = 0; i < line.size();) {
            if (!line[i].isSpace()) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < line.size() && line[end].isSpace())
                ++end;
            const Cell &before = line[i - 1]; // the line does not start or end with a space any more
            const Cell &after = line[end];
            for (size_t k = i; k < end; ++k) {
                line[k].marks &= before.marks & after.marks;
                if (before.link != after.link || line[k].link != before.link)
                    line[k].link = NO_LINK;
            }
            i = end;
        }
    }

    static std::vector<Run> runsOf(const std::vector<Cell> &line)
    {
        std::vector<Run> runs;
        for (size_t i = 0; i < line.size(); ++i) {
            const Cell &cell = line[i];
            if (!runs.empty() && cell.mention == NO_MENTION && runs.back().mention == NO_MENTION &&
                runs.back().marks == cell.marks && runs.back().link == cell.link) {
                runs.back().end = qsizetype(i + 1);
                continue;
            }
            runs.push_back(Run{qsizetype(i), qsizetype(i + 1), cell.marks, cell.link, cell.mention});
        }
        return runs;
    }

    static bool wants(const Run &run, Delimiter delimiter, int link)
    {
        switch (delimiter) {
        case Delimiter::Link:
            return run.link != NO_LINK && run.link == link;
        case Delimiter::Bold:
            return run.marks.testFlag(Mark::Bold);
        case Delimiter::Italic:
            return run.marks.testFlag(Mark::Italic);
        case Delimiter::Strikethrough:
            return run.marks.testFlag(Mark::Strikethrough);
        }
        return false;
    }

    struct Open
    {
        Delimiter delimiter;
        int link;
        bool underscore = false; // bold or italic written with "_" instead of "*"
    };

    // The text of a mark's delimiter (the same on both sides).
    static QLatin1String markDelimiter(const Open &open)
    {
        switch (open.delimiter) {
        case Delimiter::Bold:
            return open.underscore ? QLatin1String("__") : QLatin1String("**");
        case Delimiter::Italic:
            return open.underscore ? QLatin1String("_") : QLatin1String("*");
        case Delimiter::Strikethrough:
            return QLatin1String("~~");
        case Delimiter::Link:
            break;
        }
        return {};
    }

    void closeDelimiter(QString &out, const Open &open) const
    {
        if (open.delimiter != Delimiter::Link) {
            out += markDelimiter(open);
            return;
        }
        out += QLatin1Char(']');
        appendLinkDestination(out, m_links[open.link]);
    }

    // Characters Markdown counts as neither space nor punctuation next to a delimiter: letters, digits,
    // symbols, emoji.
    static bool isWordLike(QChar ch)
    {
        if (ch.isSpace())
            return false;
        if (ch.unicode() < 128)
            return ch.isLetterOrNumber();
        switch (ch.category()) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return false;
        default:
            return true;
        }
    }

    static QString characterReference(char32_t codePoint)
    {
        return QLatin1String("&#") + QString::number(quint32(codePoint)) + QLatin1Char(';');
    }

    // The letter of `out` that ends at `end`, if any, becomes a character reference.
    static void writeLetterAsEntity(QString &out, qsizetype end)
    {
        if (end <= 0 || !isWordLike(out[end - 1]))
            return;
        qsizetype start = end - 1;
        if (out[start].isLowSurrogate() && start >= 1 && out[start - 1].isHighSurrogate())
            --start;
        const QString reference = characterReference(QStringView(out).mid(start, end - start).toUcs4().front());
        out.replace(start, end - start, reference);
        // Underscores left inside a word were not escaped (they follow a letter, where no delimiter does);
        // before the reference they could open or close.
        qsizetype first = start;
        while (first > 0 && out[first - 1] == QLatin1Char('_'))
            --first;
        if (first == start || first == 0 || !isWordChar(out[first - 1]))
            return;
        for (qsizetype at = start - 1; at >= first; --at)
            out.insert(at, QLatin1Char('\\'));
    }

    static void writeLastLetterAsEntity(QString &out) { writeLetterAsEntity(out, out.size()); }

    static bool isEmphasis(Delimiter delimiter)
    {
        return delimiter == Delimiter::Bold || delimiter == Delimiter::Italic;
    }

    static void openDelimiter(QString &out, const Open &open)
    {
        if (open.delimiter != Delimiter::Link) {
            out += markDelimiter(open);
            return;
        }
        // "!" right before "[" would make an image.
        if (out.endsWith(QLatin1Char('!')))
            out.insert(out.size() - 1, QLatin1Char('\\'));
        out += QLatin1Char('[');
    }

    // Delimiters sit next to letters, never inside the spaces at a run's edges: an opening one followed
    // by a space, or a closing one after a space, is not read as a delimiter. So a run's leading spaces
    // are written before its opening delimiters and its trailing spaces after the closing ones that
    // follow it (also for code: the spaces at its edges leave the code span).
    static Run withoutEdgeSpaces(const std::vector<Cell> &line, Run run, QString *leading, QString *trailing)
    {
        while (run.begin < run.end && line[run.begin].isSpace())
            *leading += line[run.begin++].ch;
        qsizetype end = run.end;
        while (end > run.begin && line[end - 1].isSpace())
            --end;
        for (qsizetype c = end; c < run.end; ++c)
            *trailing += line[c].ch;
        run.end = end;
        return run;
    }

    void writeLine(QString &out, const std::vector<Cell> &line)
    {
        const std::vector<Run> runs = runsOf(line);
        std::vector<Open> stack;
        const qsizetype lineStart = out.size();
        QString text;
        QString pendingSpaces;
        for (size_t r = 0; r < runs.size(); ++r) {
            // Close from the first open delimiter this run does not continue.
            size_t keep = 0;
            while (keep < stack.size() && wants(runs[r], stack[keep].delimiter, stack[keep].link))
                ++keep;
            const bool afterCloser = stack.size() > keep;
            // A closing "*" or "~~" with a letter right after it is read as an opening one or not at all
            // (after punctuation); the letter is written as a character reference instead.
            bool letterMayNotFollow = false;
            qsizetype lastCloserAt = -1;
            Delimiter lastCloser = Delimiter::Link;
            while (stack.size() > keep) {
                if (stack.back().delimiter != Delimiter::Link)
                    letterMayNotFollow = true;
                lastCloserAt = out.size();
                lastCloser = stack.back().delimiter;
                closeDelimiter(out, stack.back());
                stack.pop_back();
            }
            bool firstLetterAsEntity = false;
            QString leading;
            QString trailing;
            const Run run = withoutEdgeSpaces(line, runs[r], &leading, &trailing);
            const bool touchesCloser = afterCloser && pendingSpaces.isEmpty() && leading.isEmpty();
            bool openedAfterCloser = false;
            out += pendingSpaces + leading;
            pendingSpaces = trailing;
            if (run.begin < run.end) {
                auto extentOf = [&](Delimiter delimiter, int link) {
                    size_t extent = r + 1;
                    while (extent < runs.size() && wants(runs[extent], delimiter, link))
                        ++extent;
                    return extent;
                };
                // What opens now closes when the innermost open delimiter does, at the latest.
                size_t limit = runs.size();
                if (!stack.empty())
                    limit = extentOf(stack.back().delimiter, stack.back().link);
                std::vector<std::pair<size_t, Open>> opening;
                for (const Delimiter delimiter : DELIMITER_ORDER) {
                    const bool isOpen = std::any_of(stack.begin(), stack.end(),
                                                    [&](const Open &o) { return o.delimiter == delimiter; });
                    if (isOpen || !wants(run, delimiter, run.link))
                        continue;
                    opening.push_back({std::min(limit, extentOf(delimiter, run.link)), Open{delimiter, run.link}});
                }
                // The delimiter that lasts longest opens first, so the others nest inside it.
                std::stable_sort(opening.begin(), opening.end(),
                                 [](const auto &a, const auto &b) { return a.first > b.first; });
                // Likewise an opening "*" or "~~" right after a letter (inside a word).
                if (!opening.empty() && opening.front().second.delimiter != Delimiter::Link)
                    writeLastLetterAsEntity(out);
                if (touchesCloser && !opening.empty()) {
                    // A "~~" met by an emphasis delimiter on one side is read as a delimiter only with
                    // punctuation on its other side: the letter there becomes a character reference.
                    const Delimiter first = opening.front().second.delimiter;
                    if (lastCloser == Delimiter::Strikethrough && isEmphasis(first))
                        writeLetterAsEntity(out, lastCloserAt);
                    else if (isEmphasis(lastCloser) && first == Delimiter::Strikethrough)
                        firstLetterAsEntity = true;
                }
                // Emphasis is written with "_" (read the same) where "*" would be misread: right after a
                // closing "*", which it would join ("**a***b*" and worse), and as the first opening after
                // punctuation inside emphasis written with "*", where it could also close that one.
                const bool afterText = out.size() > lineStart && !out.back().isSpace();
                for (size_t k = 0; k < opening.size(); ++k) {
                    Open open = opening[k].second;
                    const bool insideStar = std::any_of(stack.begin(), stack.end(), [](const Open &o) {
                        return isEmphasis(o.delimiter) && !o.underscore;
                    });
                    if (isEmphasis(open.delimiter) &&
                        ((touchesCloser && out.endsWith(QLatin1Char('*'))) || (insideStar && afterText && k == 0)))
                        open.underscore = true;
                    openDelimiter(out, open);
                    stack.push_back(open);
                    openedAfterCloser = openedAfterCloser || touchesCloser;
                }
            }
            if (run.mention != NO_MENTION) {
                out += QLatin1String("@{") + m_mentions[run.mention] + QLatin1Char('}');
                continue;
            }
            if (run.begin == run.end)
                continue;
            if (run.marks.testFlag(Mark::Code)) {
                // Written whole: nothing nests inside code, and its fence depends on all of its text.
                QString content;
                for (qsizetype c = run.begin; c < run.end; ++c)
                    content += line[c].ch;
                appendCodeSpan(out, content);
                continue;
            }
            text.clear();
            for (qsizetype c = run.begin; c < run.end; ++c)
                text += line[c].ch;
            const bool atLineStart = out.size() == lineStart;
            if (((letterMayNotFollow && touchesCloser && !openedAfterCloser) || firstLetterAsEntity) &&
                isWordLike(text.front())) {
                // The character reference reads back as the letter, but counts as punctuation here.
                const bool pair = text.front().isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate();
                out += characterReference(pair ? QChar::surrogateToUcs4(text[0], text[1]) : text.front().unicode());
                text.remove(0, pair ? 2 : 1);
            }
            appendEscapedText(out, text, atLineStart, atLineStart && r + 1 == runs.size());
        }
        while (!stack.empty()) {
            closeDelimiter(out, stack.back());
            stack.pop_back();
        }
        out += pendingSpaces;
    }

    std::vector<std::vector<Cell>> m_lines;
    std::vector<QString> m_links;
    std::vector<QString> m_mentions;
    std::vector<QVariant> m_mentionSerials;
};

QString codeBlockText(const QTextBlock &block)
{
    QString text = block.text();
    for (QChar &ch : text)
        if (isLineSeparator(ch))
            ch = QLatin1Char('\n');
    return text;
}

void writeCodeBlock(QString &out, const QString &content, const QString &language)
{
    const qsizetype longest = longestBacktickRun(content);
    const QString fence(std::max<qsizetype>(3, longest + 1), QLatin1Char('`'));
    out += fence;
    out += language;
    out += QLatin1Char('\n');
    if (!content.isEmpty()) {
        out += content;
        out += QLatin1Char('\n');
    }
    out += fence;
}

QString codeLanguageOf(const QTextBlock &block)
{
    QString language = block.blockFormat().stringProperty(QTextFormat::BlockCodeLanguage);
    language.removeIf([](QChar c) { return c == QLatin1Char('`') || isLineSeparator(c) || c.isSpace(); });
    // The info string reads backslash escapes and character references.
    language.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    language.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    return language;
}

// A block that writes nothing (only spaces, line breaks or objects) does not separate the blocks around
// it: they are written, and so read back, as if it were not there.
bool writesNothing(const QTextBlock &block)
{
    if (blockKindOf(block) == BlockKind::CodeBlock)
        return false;
    const QString text = block.text();
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || isLineSeparator(c) || c == QChar::ObjectReplacementCharacter ||
               c.category() == QChar::Other_Control;
    });
}

} // namespace

QString writeMessage(const QTextDocument &document)
{
    QString out;
    out.reserve(document.characterCount() + document.characterCount() / 8);
    LineWriter lines;
    auto startGroup = [&out] {
        if (!out.isEmpty())
            out += QLatin1String("\n\n");
    };

    for (QTextBlock block = document.begin(); block.isValid();) {
        const BlockKind kind = blockKindOf(block);
        switch (kind) {
        case BlockKind::Paragraph:
            lines.readBlock(block);
            if (!lines.isEmpty()) {
                startGroup();
                lines.write(out, QString());
            }
            block = block.next();
            break;
        case BlockKind::Quote: {
            bool first = true;
            for (; block.isValid() && (blockKindOf(block) == BlockKind::Quote || writesNothing(block));
                 block = block.next()) {
                lines.readBlock(block);
                if (lines.isEmpty())
                    continue;
                if (first)
                    startGroup();
                else
                    out += QLatin1String("\n>\n");
                first = false;
                out += QLatin1String("> ");
                lines.write(out, QStringLiteral("> "));
            }
            break;
        }
        case BlockKind::BulletList:
        case BlockKind::NumberedList: {
            int number = listStartOf(block);
            bool first = true;
            for (; block.isValid() && (blockKindOf(block) == kind || writesNothing(block)); block = block.next()) {
                lines.readBlock(block);
                if (lines.isEmpty())
                    continue;
                if (first)
                    startGroup();
                else
                    out += QLatin1Char('\n');
                first = false;
                const QString marker = kind == BlockKind::BulletList ? QStringLiteral("- ")
                                                                     : QString::number(number++) + QLatin1String(". ");
                out += marker;
                lines.write(out, QString(marker.size(), QLatin1Char(' ')));
            }
            break;
        }
        case BlockKind::CodeBlock: {
            const QString language = codeLanguageOf(block);
            QString content;
            for (bool first = true;
                 block.isValid() && (blockKindOf(block) == BlockKind::CodeBlock || writesNothing(block));
                 block = block.next()) {
                if (writesNothing(block))
                    continue;
                if (!std::exchange(first, false))
                    content += QLatin1Char('\n');
                content += codeBlockText(block);
            }
            startGroup();
            writeCodeBlock(out, content, language);
            break;
        }
        }
    }
    return out;
}

} // namespace vantu::compose
