// The reader half of MessageFormat.h: message Markdown into the editor's document.

#include "ComposeDocument.h"
#include "MessageFormat.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <memory>

namespace vantu::compose {

namespace {

// Deeper than this, nested quotes and lists are read as plain text of their innermost paragraphs; the
// limit keeps a hostile message from exhausting the stack.
constexpr int MAX_NESTING = 64;

const QRegularExpression &mentionPattern()
{
    // Built once. Braces are captured separately (groups 1 and 3), so flushText can reject a brace
    // that has no partner; group 2 is the id in 8-4-4-4-12 hex form.
    static const QRegularExpression pattern(
        QStringLiteral("@(\\{)?([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})(\\})?"));
    return pattern;
}

QString literalOf(cmark_node *node)
{
    const char *literal = cmark_node_get_literal(node);
    // A node without a literal gives an empty string, which appendText then ignores.
    return literal ? QString::fromUtf8(literal) : QString();
}

// Text as the editor holds it inside a block: a newline (raw HTML may span lines) is a line break, and
// control characters other than the tab are dropped, as the writer drops them; kept, they would vanish
// only when written, and the marks on either side of them would then touch.
QString asLineText(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control && c != QLatin1Char('\t'); });
    return text;
}

struct NodeDeleter
{
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};
struct ParserDeleter
{
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};

// Builds the document block by block through one cursor.
class DocumentBuilder
{
public:
    // The cursor starts at the cleared document's first block. Only a reference to labels is kept,
    // so the labels must outlive the builder.
    DocumentBuilder(QTextDocument *document, const MentionLabels &labels)
        : m_cursor(document)
        , m_labels(labels)
    {
    }

    void readBlocks(cmark_node *parent, int depth)
    {
        for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node))
            readBlock(node, depth);
    }

private:
    // Which kind of container encloses the blocks being read; startTextBlock turns it into a block
    // format and a list membership.
    enum class Container : quint8 { None, Quote, Bullet, Numbered };

    struct InlineState
    {
        Marks marks;
        QString link;
    };

    void readBlock(cmark_node *node, int depth)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
            // Headings lose their level and are read as ordinary paragraphs.
            startTextBlock();
            readInlines(node, InlineState{}, depth);
            flushText();
            break;
        case CMARK_NODE_BLOCK_QUOTE: {
            const Container outer = m_container;
            m_container = Container::Quote;
            // A quote inside a list makes its paragraphs quote blocks rather than items. Resetting
            // m_list on entry and exit makes a list after the quote start a new QTextList instead
            // of joining the one before it. Nested quotes all get level 1.
            m_list = nullptr;
            if (depth < MAX_NESTING)
                readBlocks(node, depth + 1);
            m_container = outer;
            m_list = nullptr;
            break;
        }
        case CMARK_NODE_LIST: {
            const Container outer = m_container;
            m_container =
                cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? Container::Numbered : Container::Bullet;
            m_list = nullptr;
            // Stored for startBlock, which reads it only when it creates the list's QTextList.
            m_listStart = cmark_node_get_list_start(node);
            if (depth < MAX_NESTING)
                for (cmark_node *item = cmark_node_first_child(node); item; item = cmark_node_next(item))
                    readItem(item, depth + 1);
            m_container = outer;
            m_list = nullptr;
            break;
        }
        case CMARK_NODE_CODE_BLOCK: {
            QString code = literalOf(node);
            // cmark ends the literal with a newline, which is dropped. The other newlines become
            // line separators, so the whole code block is one text block: "a\nb\n" becomes "a",
            // line separator, "b".
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            code.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextBlockFormat format;
            format.setProperty(QTextFormat::BlockCodeFence, QVariant(QChar(u'`')));
            format.setNonBreakableLines(true);
            // Only the first word of the info string is kept: "cpp title=x" gives "cpp". An empty
            // info string sets no language.
            if (const char *info = cmark_node_get_fence_info(node); info && *info)
                format.setProperty(QTextFormat::BlockCodeLanguage,
                                   QString::fromUtf8(info).section(QLatin1Char(' '), 0, 0));
            // Code blocks never join a list, and m_list is cleared so a list after the code starts
            // anew.
            startBlock(format, nullptr);
            // Inserted directly, not through appendText, so ids inside code never become chips.
            m_cursor.insertText(code, formatWithMarks(Mark::Code));
            m_list = nullptr;
            break;
        }
        case CMARK_NODE_HTML_BLOCK: {
            QString html = literalOf(node);
            if (html.endsWith(QLatin1Char('\n')))
                html.chop(1);
            startTextBlock();
            // Raw HTML blocks stay as literal text in one paragraph.
            appendText(html.replace(QLatin1Char('\n'), QChar::LineSeparator), InlineState{});
            flushText();
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            startTextBlock();
            // A rule becomes the literal text "---" in its own paragraph.
            appendText(QStringLiteral("---"), InlineState{});
            flushText();
            break;
        default:
            // Anything else (extension blocks the reader does not enable) is skipped; its children, if any,
            // are read as blocks so no text is lost.
            if (depth < MAX_NESTING)
                readBlocks(node, depth + 1);
        }
    }

    // A list item is one block: its paragraphs join with line breaks; a nested list or quote ends it.
    void readItem(cmark_node *item, int depth)
    {
        bool started = false;
        for (cmark_node *child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
            if (cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
                if (started) {
                    // A later paragraph of the same item continues its block after a line break:
                    // an item with paragraphs "a" and "b" becomes one block "a", line separator,
                    // "b".
                    appendText(QString(QChar::LineSeparator), InlineState{});
                } else {
                    startTextBlock();
                    started = true;
                }
                readInlines(child, InlineState{}, depth);
                flushText();
                continue;
            }
            // The nested readBlock clears m_list when it finishes. Restoring it lets the next
            // paragraph of this item continue the outer list in a new block, because started is
            // cleared.
            const Container container = m_container;
            QTextList *list = m_list;
            readBlock(child, depth);
            m_container = container;
            m_list = list;
            started = false;
        }
        // An item with no children still gets an empty list block. An item whose children are all
        // non-paragraph blocks gets no block of its own.
        if (!started && !cmark_node_first_child(item)) {
            startTextBlock(); // an empty item stays an item
        }
    }

    void startTextBlock()
    {
        QTextBlockFormat format;
        if (m_container == Container::Quote) {
            format.setProperty(QTextFormat::BlockQuoteLevel, 1);
            format.setLeftMargin(QUOTE_MARGIN);
        }
        // List blocks pass &m_list so that they either join the current list or create it.
        startBlock(format, m_container == Container::Bullet || m_container == Container::Numbered ? &m_list : nullptr);
    }

    void startBlock(const QTextBlockFormat &format, QTextList **list)
    {
        // Pending text belongs to the previous block, so it is flushed before the cursor moves on.
        flushText();
        // The cleared document already holds one empty block; the first block reuses it, so no
        // empty block appears at the top.
        if (m_first) {
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(QTextCharFormat());
            m_first = false;
        } else {
            m_cursor.insertBlock(format, QTextCharFormat());
        }
        if (!list)
            return;
        if (*list) {
            (*list)->add(m_cursor.block());
            return;
        }
        QTextListFormat listFormat;
        listFormat.setStyle(m_container == Container::Numbered ? QTextListFormat::ListDecimal
                                                               : QTextListFormat::ListDisc);
        // Only a numbered list with a start other than 1 keeps its start: "3. x" stores 3. Bullet
        // lists never store one.
        if (m_container == Container::Numbered && m_listStart != 1)
            listFormat.setProperty(LIST_START_PROPERTY, m_listStart);
        *list = m_cursor.createList(listFormat);
    }

    void readInlines(cmark_node *parent, const InlineState &state, int depth)
    {
        for (cmark_node *node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE:
                appendText(literalOf(node), state);
                break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                appendText(QString(QChar::LineSeparator), state);
                break;
            case CMARK_NODE_CODE: {
                // Code text never scans for mentions. Because the scan flag differs, appendText
                // also flushes before and after it, so code never shares pending text with its
                // neighbours.
                InlineState code = state;
                code.marks |= Mark::Code;
                appendText(literalOf(node), code, /*scanMentions=*/false);
                break;
            }
            case CMARK_NODE_EMPH:
                readNested(node, state, Mark::Italic, depth);
                break;
            case CMARK_NODE_STRONG:
                readNested(node, state, Mark::Bold, depth);
                break;
            case CMARK_NODE_LINK:
            case CMARK_NODE_IMAGE: {
                // An image cannot be shown in the editor; it stays a link to the image.
                InlineState link = state;
                const char *url = cmark_node_get_url(node);
                link.link = url ? QString::fromUtf8(url) : QString();
                // A link or image with no text of its own, e.g. "![](u)", shows its address as the
                // text.
                if (!cmark_node_first_child(node))
                    appendText(link.link, link);
                else if (depth < MAX_NESTING)
                    readInlines(node, link, depth + 1);
                break;
            }
            default:
                // The strikethrough extension's node is recognised by its type name. Any other
                // unknown inline node is read through with the current marks.
                if (qstrcmp(cmark_node_get_type_string(node), "strikethrough") == 0)
                    readNested(node, state, Mark::Strikethrough, depth);
                else if (depth < MAX_NESTING)
                    readInlines(node, state, depth + 1);
            }
        }
    }

    void readNested(cmark_node *node, const InlineState &state, Mark mark, int depth)
    {
        // Past the limit the node's contents are dropped.
        if (depth >= MAX_NESTING)
            return;
        InlineState inner = state;
        inner.marks |= mark;
        readInlines(node, inner, depth + 1);
    }

    // Text is gathered while its format stays the same, so a mention split over several text nodes
    // (the parser splits at some punctuation) is still found.
    void appendText(const QString &given, const InlineState &state, bool scanMentions = true)
    {
        const QString text = asLineText(given);
        if (text.isEmpty())
            return;
        // Example: for "**a**b", "a" waits as bold; "b" is plain, so "a" is flushed and "b" starts
        // a new pending run.
        if (m_pending.isEmpty() || state.marks != m_pendingState.marks || state.link != m_pendingState.link ||
            scanMentions != m_pendingScan) {
            flushText();
            m_pendingState = state;
            m_pendingScan = scanMentions;
        }
        m_pending += text;
    }

    void flushText()
    {
        if (m_pending.isEmpty())
            return;
        QTextCharFormat format = formatWithMarks(m_pendingState.marks);
        setLink(format, m_pendingState.link);
        qsizetype done = 0;
        // With no labels nothing can be a mention, so the whole pending text is inserted at once.
        if (m_pendingScan && !m_labels.isEmpty()) {
            auto matches = mentionPattern().globalMatch(m_pending);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                // Braces come in pairs or not at all ("@{id" is not a mention).
                if (match.hasCaptured(1) != match.hasCaptured(3))
                    continue;
                // Lower-cased because the labels are keyed by lower-case ids; an unknown id stays
                // literal text.
                const QString userId = match.captured(2).toLower();
                const auto label = m_labels.constFind(userId);
                if (label == m_labels.cend())
                    continue;
                // Example: pending "hi @{id}!" with a known id inserts "hi ", then the chip, then
                // "!" after the loop.
                m_cursor.insertText(m_pending.mid(done, match.capturedStart() - done), format);
                // The chip's format is built from the surrounding text's format.
                m_cursor.insertText(mentionChipText(*label), mentionFormat(userId, *label, format));
                done = match.capturedEnd();
            }
        }
        m_cursor.insertText(m_pending.mid(done), format);
        m_pending.clear();
    }

    QTextCursor m_cursor;
    const MentionLabels &m_labels;
    Container m_container = Container::None;
    // The QTextList that list blocks join; null when the next list block must start a new list.
    QTextList *m_list = nullptr;
    int m_listStart = 1;
    // True until the first block has taken over the document's initial empty block.
    bool m_first = true;
    QString m_pending;
    InlineState m_pendingState;
    bool m_pendingScan = true;
};

} // namespace

void readMessage(const QString &markdown, QTextDocument *document, const MentionLabels &labels)
{
    if (!document)
        return;
    // Registers the core extensions, so the strikethrough lookup below can find one; if none is
    // found, "~~" stays literal text.
    cmark_gfm_core_extensions_ensure_registered();
    const std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (cmark_syntax_extension *strikethrough = cmark_find_syntax_extension("strikethrough"))
        cmark_parser_attach_syntax_extension(parser.get(), strikethrough);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    const std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));

    // Undo is switched off while the document is cleared and rebuilt, then set back to its earlier
    // state, so a document without undo stays without it.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->clear();
    // If parsing yields no root, the document is left cleared.
    if (root) {
        DocumentBuilder builder(document, labels);
        builder.readBlocks(root.get(), 0);
    }
    document->setUndoRedoEnabled(undo);
}

} // namespace vantu::compose
