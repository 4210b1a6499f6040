#include "MessageBody.h"

#include "LinkAddress.h"
#include "MentionTokens.h"
#include "emoji/EmojiScanner.h"

#include <QVarLengthArray>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

// Node types the extensions library assigns when it registers; its installed headers do not
// declare them.
extern "C" {
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
}

namespace vantu::render {

namespace {

// Gap between consecutive blocks (paragraphs, lists, quotes, code); the first block of a body or
// of a container has none.
constexpr int BLOCK_GAP_PX = 6;
constexpr int QUOTE_RULE_PX = 3;
constexpr int QUOTE_INDENT_PX = 8;
constexpr int TABLE_CELL_PADDING_PX = 4;
// One level of list indentation, as the text layout indents its own lists.
constexpr int LIST_INDENT_PX = 40;
// Alpha of the mention chip's tint of the mention colour.
constexpr int CHIP_TINT_ALPHA = 40;
// Lists and quotes nested deeper than this are drawn flat, and formatting nested deeper than
// MAX_INLINE_NESTING is dropped: the text layout recurses per level, and a body is peer input.
constexpr int MAX_BLOCK_NESTING = 8;
constexpr int MAX_INLINE_NESTING = 32;
constexpr QLatin1StringView CODE_FONT_FAMILIES{"monospace,'DejaVu Sans Mono',Consolas,'Courier New'"};
constexpr QStringView TASK_OPEN_MARK = u"\u2610 ";
constexpr QStringView TASK_DONE_MARK = u"\u2611 ";
constexpr QLatin1StringView MAILTO_PREFIX{"mailto:"};

constexpr int PARSER_OPTIONS = CMARK_OPT_FOOTNOTES;

// The extensions every body is parsed with, registered and looked up once.
const std::array<cmark_syntax_extension *, 4> &bodyExtensions()
{
    static const std::array<cmark_syntax_extension *, 4> extensions = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return std::array<cmark_syntax_extension *, 4>{
            cmark_find_syntax_extension("autolink"), cmark_find_syntax_extension("strikethrough"),
            cmark_find_syntax_extension("table"), cmark_find_syntax_extension("tasklist")};
    }();
    return extensions;
}
constexpr size_t TABLE_EXTENSION = 2;
constexpr size_t TASKLIST_EXTENSION = 3;

// Registering the extensions is not safe to race, and bodies also render on pool threads: register
// them while the program starts, on its main thread.
[[maybe_unused]] const bool extensionsRegistered = !bodyExtensions().empty();

bool isTaskItem(cmark_node *item)
{
    cmark_syntax_extension *extension = cmark_node_get_syntax_extension(item);
    return extension != nullptr && extension == bodyExtensions()[TASKLIST_EXTENSION];
}

QStringView literalOf(cmark_node *node, QString &storage)
{
    const char *literal = cmark_node_get_literal(node);
    storage = literal ? QString::fromUtf8(literal) : QString();
    return storage;
}

QString colourName(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

// "@" + an e-mail address comes out of the parser as text ending in "@" followed by the address
// made into a mailto link; put the address back into the text so it reads as a mention token.
void rejoinEmailMentions(cmark_node *document)
{
    std::vector<std::pair<cmark_node *, cmark_node *>> joins;
    cmark_iter *iter = cmark_iter_new(document);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_TEXT)
            continue;
        cmark_node *link = cmark_node_next(node);
        const char *text = cmark_node_get_literal(node);
        if (!link || cmark_node_get_type(link) != CMARK_NODE_LINK || !text || !*text || text[strlen(text) - 1] != '@')
            continue;
        cmark_node *label = cmark_node_first_child(link);
        if (!label || cmark_node_next(label) || cmark_node_get_type(label) != CMARK_NODE_TEXT)
            continue;
        const QString url = QString::fromUtf8(cmark_node_get_url(link));
        const QString address = QString::fromUtf8(cmark_node_get_literal(label));
        if (url.startsWith(MAILTO_PREFIX) && QStringView(url).sliced(MAILTO_PREFIX.size()) == address &&
            emailLengthAt(address) == address.size())
            joins.emplace_back(node, link);
    }
    cmark_iter_free(iter);
    for (const auto &[text, link] : joins) {
        const QByteArray joined =
            QByteArray(cmark_node_get_literal(text)) + QByteArray(cmark_node_get_literal(cmark_node_first_child(link)));
        cmark_node_set_literal(text, joined.constData());
        cmark_node_free(link);
    }
}

// Walks a parsed body once (iteratively: nesting depth is the author's choice) and writes the
// rich text subset that Qt's text document reads.
class RichTextWriter
{
public:
    RichTextWriter(const MentionDirectory &members, const BodyStyle &style, qsizetype maxChars, QString &out)
        : m_members(members)
        , m_out(out)
        , m_maxChars(maxChars)
        , m_muted(colourName(style.muted))
        , m_link(colourName(style.link))
        , m_codeStyle(QStringLiteral("background-color:%1;color:%2;font-family:%3;")
                          .arg(colourName(style.codeBackground), colourName(style.text), CODE_FONT_FAMILIES))
    {
        QColor tint = style.mention;
        tint.setAlpha(CHIP_TINT_ALPHA);
        m_chipStyle = QStringLiteral("color:%1;background-color:%2;font-weight:600;text-decoration:none;")
                          .arg(colourName(style.mention), tint.name(QColor::HexArgb));
    }

    // False when the rich text would pass maxChars or a table the caps; what was written is then
    // incomplete.
    bool write(cmark_node *document)
    {
        m_containers.push_back({Container::Document});
        cmark_iter *iter = cmark_iter_new(document);
        cmark_event_type event;
        bool complete = true;
        while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            cmark_node *node = cmark_iter_get_node(iter);
            if (event == CMARK_EVENT_ENTER)
                enter(iter, node);
            else
                exit(node);
            if (m_out.size() > m_maxChars || m_tableOverflow) {
                complete = false;
                break;
            }
        }
        cmark_iter_free(iter);
        return complete;
    }

    bool tableOverflow() const { return m_tableOverflow; }

private:
    struct Container
    {
        enum Kind { Document, Quote, List, Item, Footnote } kind;
        bool flat = false;  // drawn without its own structure (nested too deep)
        bool tight = false; // list or item of a tight list
        int blocks = 0;     // blocks written in it so far
        // An ordered list that does not start at 1 is numbered here (the text layout counts from 1
        // only): the list and its items are marked, and the list holds the next item's number.
        bool numbered = false;
        qint64 nextNumber = 0;
        bool lineOpen = false; // a numbered item's first line, not closed yet
    };

    void enter(cmark_iter *iter, cmark_node *node)
    {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_STRIKETHROUGH)
            return openInline(QLatin1StringView("<s>"));
        if (type == CMARK_NODE_TABLE)
            return openTable(node);
        if (type == CMARK_NODE_TABLE_ROW) {
            m_headerRow = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
            m_cellIndex = 0;
            m_out += QLatin1StringView("<tr>");
            return;
        }
        if (type == CMARK_NODE_TABLE_CELL)
            return openTableCell();
        QString literal;
        switch (type) {
        case CMARK_NODE_PARAGRAPH:
            return openParagraph();
        case CMARK_NODE_HEADING:
            m_out +=
                QStringLiteral("<p style=\"%1font-weight:700;%2\">")
                    .arg(blockMargin(), cmark_node_get_heading_level(node) <= 2 ? QLatin1StringView("font-size:large;")
                                                                                : QLatin1StringView());
            m_paragraphOpen = true;
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            return openQuote();
        case CMARK_NODE_LIST:
            return openList(node);
        case CMARK_NODE_ITEM:
            return openItem(node);
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            m_out += QStringLiteral("<p style=\"%1color:%2;font-size:small;\"><sup>%3</sup> ")
                         .arg(blockMargin(), m_muted)
                         .arg(++m_footnotes);
            m_containers.push_back({Container::Footnote});
            return;
        case CMARK_NODE_CODE_BLOCK:
            m_out += QStringLiteral("<p style=\"%1white-space:pre-wrap;%2\">").arg(blockMargin(), m_codeStyle);
            appendLines(literalOf(node, literal));
            m_out += QLatin1StringView("</p>");
            return;
        case CMARK_NODE_HTML_BLOCK:
            m_out += QStringLiteral("<p style=\"%1\">").arg(blockMargin());
            appendLines(literalOf(node, literal));
            m_out += QLatin1StringView("</p>");
            return;
        case CMARK_NODE_THEMATIC_BREAK:
            blockMargin();
            m_out += QLatin1StringView("<hr/>");
            return;
        case CMARK_NODE_TEXT:
            return appendText(literalOf(node, literal), m_links.isEmpty());
        case CMARK_NODE_HTML_INLINE:
            return appendText(literalOf(node, literal), false);
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            m_out += QLatin1StringView("<br/>");
            return;
        case CMARK_NODE_CODE:
            m_out += QStringLiteral("<code style=\"%1\">").arg(m_codeStyle);
            appendEscaped(literalOf(node, literal));
            m_out += QLatin1StringView("</code>");
            return;
        case CMARK_NODE_EMPH:
            return openInline(QLatin1StringView("<i>"));
        case CMARK_NODE_STRONG:
            return openInline(QLatin1StringView("<b>"));
        case CMARK_NODE_LINK:
            return openLink(node);
        case CMARK_NODE_IMAGE:
            writeImage(node);
            // Its children are the alt text, written already.
            cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
            return;
        case CMARK_NODE_FOOTNOTE_REFERENCE:
            m_out += QLatin1StringView("<sup>");
            appendEscaped(literalOf(node, literal));
            m_out += QLatin1StringView("</sup>");
            return;
        default:
            return;
        }
    }

    void exit(cmark_node *node)
    {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_STRIKETHROUGH)
            return closeInline(QLatin1StringView("</s>"));
        if (type == CMARK_NODE_TABLE) {
            m_out += QLatin1StringView("</table>");
            return;
        }
        if (type == CMARK_NODE_TABLE_ROW) {
            m_out += QLatin1StringView("</tr>");
            return;
        }
        if (type == CMARK_NODE_TABLE_CELL) {
            m_out += m_headerRow ? QLatin1StringView("</th>") : QLatin1StringView("</td>");
            ++m_cellIndex;
            return;
        }
        switch (type) {
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
            if (m_paragraphOpen)
                m_out += QLatin1StringView("</p>");
            m_paragraphOpen = false;
            return;
        case CMARK_NODE_BLOCK_QUOTE:
            if (popContainer())
                m_out += QLatin1StringView("</td></tr></table>");
            return;
        case CMARK_NODE_LIST: {
            const bool numbered = m_containers.back().numbered;
            if (!popContainer())
                return;
            --m_lists;
            if (!numbered)
                m_out += cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? QLatin1StringView("</ol>")
                                                                              : QLatin1StringView("</ul>");
            return;
        }
        case CMARK_NODE_ITEM: {
            const Container item = m_containers.back();
            if (popContainer() && (!item.numbered || item.lineOpen))
                m_out += item.numbered ? QLatin1StringView("</p>") : QLatin1StringView("</li>");
            return;
        }
        case CMARK_NODE_FOOTNOTE_DEFINITION:
            popContainer();
            m_out += QLatin1StringView("</p>");
            return;
        case CMARK_NODE_EMPH:
            return closeInline(QLatin1StringView("</i>"));
        case CMARK_NODE_STRONG:
            return closeInline(QLatin1StringView("</b>"));
        case CMARK_NODE_LINK:
            if (m_links.back())
                m_out += QLatin1StringView("</a>");
            m_links.pop_back();
            return;
        default:
            return;
        }
    }

    // The top margin of the next block in the current container, counting it.
    QString blockMargin()
    {
        Container &container = m_containers.back();
        // A numbered item's line ends before a block inside the item (a nested list, code).
        if (container.numbered && container.kind == Container::Item && container.lineOpen) {
            m_out += QLatin1StringView("</p>");
            container.lineOpen = false;
        }
        const bool gap = container.blocks++ > 0 && !(container.kind == Container::Item && container.tight);
        return QStringLiteral("margin-top:%1px;margin-bottom:0px;").arg(gap ? BLOCK_GAP_PX : 0);
    }

    // Opens a quote or list container; false when it is nested too deep and is drawn flat.
    bool pushNested(Container::Kind kind, bool tight)
    {
        const bool flat = m_nesting >= MAX_BLOCK_NESTING;
        m_nesting += flat ? 0 : 1;
        m_containers.push_back({kind, flat, tight});
        return !flat;
    }

    // Closes the innermost container; true when it was drawn with its own structure.
    bool popContainer()
    {
        const Container container = m_containers.back();
        m_containers.pop_back();
        if ((container.kind == Container::Quote || container.kind == Container::List) && !container.flat)
            --m_nesting;
        return !container.flat;
    }

    void openParagraph()
    {
        Container &container = m_containers.back();
        // Inside a list item or a footnote the text continues the item's own line.
        const bool itemLine = container.kind == Container::Item || container.kind == Container::Footnote;
        if (itemLine && !container.flat && (!container.numbered || container.lineOpen)) {
            if (container.blocks++ > 0)
                m_out += QLatin1StringView("<br/>");
            return;
        }
        // A numbered item's text after a block of its own keeps the item's indentation.
        const int indent = container.numbered ? m_lists * LIST_INDENT_PX : 0;
        m_out += QStringLiteral("<p style=\"%1margin-left:%2px;\">").arg(blockMargin()).arg(indent);
        m_paragraphOpen = true;
    }

    void openQuote()
    {
        const QString margin = blockMargin();
        if (!pushNested(Container::Quote, false))
            return;
        // A two-cell table: the narrow first cell is the quote's rule.
        m_out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\" style=\"%1\"><tr>"
                                "<td width=\"%2\" bgcolor=\"%3\"></td>"
                                "<td style=\"padding-left:%4px;color:%3;\">")
                     .arg(margin)
                     .arg(QUOTE_RULE_PX)
                     .arg(m_muted)
                     .arg(QUOTE_INDENT_PX);
    }

    void openList(cmark_node *list)
    {
        const QString margin = blockMargin();
        if (!pushNested(Container::List, cmark_node_get_list_tight(list) != 0))
            return;
        ++m_lists;
        const bool ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
        const int start = cmark_node_get_list_start(list);
        if (ordered && start != 1) {
            m_containers.back().numbered = true;
            m_containers.back().nextNumber = start;
            return;
        }
        m_out += QStringLiteral("<%1 style=\"%2-qt-list-indent:%3;\">")
                     .arg(ordered ? QLatin1StringView("ol") : QLatin1StringView("ul"), margin)
                     .arg(m_lists);
    }

    void openItem(cmark_node *item)
    {
        Container &list = m_containers.back();
        const bool flat = list.flat;
        const bool tight = list.tight;
        const bool numbered = !flat && list.numbered;
        if (!flat) {
            const int gap = list.blocks++ > 0 && !tight ? BLOCK_GAP_PX : 0;
            if (numbered)
                m_out += QStringLiteral("<p style=\"margin-top:%1px;margin-bottom:0px;margin-left:%2px;\">%3. ")
                             .arg(gap)
                             .arg(m_lists * LIST_INDENT_PX)
                             .arg(list.nextNumber++);
            else if (gap > 0)
                m_out += QStringLiteral("<li style=\"margin-top:%1px;\">").arg(gap);
            else
                m_out += QLatin1StringView("<li>");
            if (isTaskItem(item)) {
                m_out += QStringLiteral("<span style=\"color:%1;\">").arg(m_muted);
                m_out += cmark_gfm_extensions_get_tasklist_item_checked(item) ? TASK_DONE_MARK : TASK_OPEN_MARK;
                m_out += QLatin1StringView("</span>");
            }
        }
        m_containers.push_back({Container::Item, flat, tight});
        m_containers.back().numbered = numbered;
        m_containers.back().lineOpen = numbered;
    }

    void openTable(cmark_node *table)
    {
        m_alignments = cmark_gfm_extensions_get_table_alignments(table);
        m_columns = cmark_gfm_extensions_get_table_columns(table);
        m_out += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"%1\" "
                                "style=\"%2border-collapse:collapse;border-color:%3;\">")
                     .arg(TABLE_CELL_PADDING_PX)
                     .arg(blockMargin(), m_muted);
    }

    void openTableCell()
    {
        // Checked before parsing (tableBound); this only guards that estimate.
        if (++m_cells > MAX_TABLE_CELLS || m_cellIndex >= MAX_TABLE_COLUMNS)
            m_tableOverflow = true;
        m_out += m_headerRow ? QLatin1StringView("<th") : QLatin1StringView("<td");
        const char alignment = m_alignments && m_cellIndex < m_columns ? char(m_alignments[m_cellIndex]) : 0;
        if (alignment == 'c')
            m_out += QLatin1StringView(" align=\"center\"");
        else if (alignment == 'r')
            m_out += QLatin1StringView(" align=\"right\"");
        m_out += u'>';
    }

    void openInline(QLatin1StringView tag)
    {
        if (m_inlineDepth++ < MAX_INLINE_NESTING)
            m_out += tag;
    }

    void closeInline(QLatin1StringView tag)
    {
        if (--m_inlineDepth < MAX_INLINE_NESTING)
            m_out += tag;
    }

    void openLink(cmark_node *link)
    {
        const QString address = allowedBodyAddress(QString::fromUtf8(cmark_node_get_url(link)));
        const bool open = m_links.isEmpty() && !address.isEmpty();
        if (open)
            appendAnchorStart(address);
        m_links.append(open);
    }

    void appendAnchorStart(const QString &address)
    {
        m_out += QLatin1StringView("<a href=\"");
        appendEscaped(address);
        m_out += QStringLiteral("\" style=\"color:%1;\">").arg(m_link);
    }

    // Never loaded: an image is a link to its address, named by its alt text.
    void writeImage(cmark_node *image)
    {
        QString alt;
        cmark_iter *iter = cmark_iter_new(image);
        cmark_event_type event;
        while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            cmark_node *node = cmark_iter_get_node(iter);
            if (event != CMARK_EVENT_ENTER)
                continue;
            const cmark_node_type type = cmark_node_get_type(node);
            if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
                alt += u' ';
            else if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE)
                alt += QString::fromUtf8(cmark_node_get_literal(node));
        }
        cmark_iter_free(iter);
        const QString address = allowedBodyAddress(QString::fromUtf8(cmark_node_get_url(image)));
        if (!m_links.isEmpty() || address.isEmpty())
            return appendText(alt, false);
        appendAnchorStart(address);
        appendText(alt.isEmpty() ? address : alt, false);
        m_out += QLatin1StringView("</a>");
    }

    void appendEscaped(QStringView text)
    {
        for (const QChar c : text) {
            switch (c.unicode()) {
            case u'&':
                m_out += QLatin1StringView("&amp;");
                break;
            case u'<':
                m_out += QLatin1StringView("&lt;");
                break;
            case u'>':
                m_out += QLatin1StringView("&gt;");
                break;
            case u'"':
                m_out += QLatin1StringView("&quot;");
                break;
            default:
                m_out += c;
            }
        }
    }

    // Literal text of several lines (code, raw HTML), every line kept.
    void appendLines(QStringView text)
    {
        if (text.endsWith(u'\n'))
            text.chop(1);
        qsizetype start = 0;
        for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n', start)) {
            appendEscaped(text.sliced(start, end - start));
            m_out += QLatin1StringView("<br/>");
            start = end + 1;
        }
        appendEscaped(text.sliced(start));
    }

    // Text with its mention tokens as chips (when mentions is set) and its emoji in the emoji font.
    void appendText(QStringView text, bool mentions)
    {
        if (!mentions)
            return appendEmojiText(text);
        qsizetype done = 0;
        for (const MentionToken &token : findMentionTokens(text)) {
            appendEmojiText(text.sliced(done, token.start - done));
            appendChip(token);
            done = token.start + token.length;
        }
        appendEmojiText(text.sliced(done));
    }

    void appendEmojiText(QStringView text)
    {
        // Every emoji sequence holds a character beyond ASCII; most text has none.
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            return appendEscaped(text);
        qsizetype done = 0;
        for (const emoji::EmojiSpan &span : emoji::findEmojiSequences(text)) {
            appendEscaped(text.sliced(done, span.start - done));
            m_out += QStringLiteral("<span style=\"font-family:'%1';font-size:%2px;\">")
                         .arg(EMOJI_FONT_FAMILY)
                         .arg(BODY_EMOJI_PIXEL_SIZE);
            appendEscaped(text.sliced(span.start, span.length));
            m_out += QLatin1StringView("</span>");
            done = span.start + span.length;
        }
        appendEscaped(text.sliced(done));
    }

    void appendChip(const MentionToken &token)
    {
        const auto [id, name] = m_members.resolve(token);
        if (id.isEmpty()) {
            m_out += QStringLiteral("<span style=\"%1\">@").arg(m_chipStyle);
            appendEscaped(name);
            m_out += QLatin1StringView("</span>");
            return;
        }
        m_out += QLatin1StringView("<a href=\"");
        m_out += MENTION_LINK_SCHEME;
        m_out += u':';
        appendEscaped(id);
        m_out += QStringLiteral("\" style=\"%1\">@").arg(m_chipStyle);
        appendEscaped(name);
        m_out += QLatin1StringView("</a>");
    }

    const MentionDirectory &m_members;
    QString &m_out;
    const qsizetype m_maxChars;
    const QString m_muted;
    const QString m_link;
    const QString m_codeStyle;
    QString m_chipStyle;

    std::vector<Container> m_containers;
    int m_nesting = 0;                // quotes and lists drawn with their own structure, open now
    int m_lists = 0;                  // of those, the lists
    QVarLengthArray<bool, 4> m_links; // per open link: whether it has an anchor
    int m_inlineDepth = 0;
    bool m_paragraphOpen = false;
    int m_footnotes = 0;
    uint8_t *m_alignments = nullptr;
    int m_columns = 0;
    int m_cellIndex = 0;
    bool m_headerRow = false;
    qsizetype m_cells = 0;
    bool m_tableOverflow = false;
};

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// Where the line after the one ending at `end` starts; "\r\n" is one line break.
qsizetype nextLineStart(QStringView text, qsizetype end)
{
    return end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
}

// Blank for the parser: nothing but spaces and tabs. A blank line ends a table.
bool isBlankLine(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

// Could be a table's delimiter row ("| --- | :-: |"), possibly behind quote markers. Anything else
// in the line rules it out.
bool couldBeDelimiterRow(QStringView line)
{
    bool dash = false;
    for (const QChar c : line) {
        switch (c.unicode()) {
        case u'-':
            dash = true;
            break;
        case u'|':
        case u':':
        case u' ':
        case u'\t':
        case u'>':
            break;
        default:
            return false;
        }
    }
    return dash;
}

// The cells a delimiter row holding this many pipes makes: a pipe at either end (after any quote
// markers) opens or closes the row rather than separating two cells.
qint64 delimiterCells(QStringView line, qint64 pipes)
{
    qsizetype first = 0;
    while (first < line.size() && (line[first] == u' ' || line[first] == u'\t' || line[first] == u'>'))
        ++first;
    qsizetype last = line.size() - 1;
    while (last > first && (line[last] == u' ' || line[last] == u'\t'))
        --last;
    qint64 cells = pipes + 1;
    if (first < line.size() && line[first] == u'|')
        --cells;
    if (last > first && line[last] == u'|')
        --cells;
    return std::max<qint64>(cells, 1);
}

// Rich text of the body, or nothing when it would pass maxChars or (with tables) the table caps;
// tableOverflow tells the latter.
std::optional<QString> writeRichText(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                                     bool tables, qsizetype maxChars, bool &tableOverflow)
{
    const QByteArray source = markdown.toUtf8();
    cmark_parser *parser = cmark_parser_new(PARSER_OPTIONS);
    for (cmark_syntax_extension *extension : bodyExtensions()) {
        if (tables || extension != bodyExtensions()[TABLE_EXTENSION])
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    cmark_parser_feed(parser, source.constData(), size_t(source.size()));
    cmark_node *document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    cmark_consolidate_text_nodes(document);
    if (markdown.contains(u'@'))
        rejoinEmailMentions(document);

    QString out;
    out.reserve(std::min(markdown.size() * 2 + 64, maxChars + 1));
    RichTextWriter writer(members, style, maxChars, out);
    const bool complete = writer.write(document);
    tableOverflow = writer.tableOverflow();
    cmark_node_free(document);
    if (!complete)
        return std::nullopt;
    return out;
}

} // namespace

RenderedBody renderMessageBody(const QString &markdown, const MentionDirectory &members, const BodyStyle &style,
                               BodyExtent extent)
{
    if (markdown.isEmpty())
        return {};
    const bool row = extent == BodyExtent::Row;
    if (markdown.size() <= MAX_PARSED_BODY_CHARS && referenceExpansionBound(markdown) <= MAX_REFERENCE_EXPANSION) {
        const qsizetype maxChars = row ? ROW_RICH_TEXT_CHARS : EXPANDED_RICH_TEXT_CHARS;
        bool tables = tablesWithinCaps(markdown);
        bool tableOverflow = false;
        std::optional<QString> rich = writeRichText(markdown, members, style, tables, maxChars, tableOverflow);
        if (!rich && tableOverflow)
            rich = writeRichText(markdown, members, style, false, maxChars, tableOverflow);
        if (rich)
            return {*rich, false, false};
    }
    const QString text = row ? cutPlainText(markdown, PREVIEW_CHARS, PREVIEW_LINES)
                             : cutPlainText(markdown, EXPANDED_PLAIN_CHARS, EXPANDED_PLAIN_LINES);
    return {text, true, text != markdown};
}

bool rendersAtOnce(QStringView markdown)
{
    return markdown.size() <= INLINE_RENDER_MAX_CHARS;
}

// Calls visit(line, its start, the next line's start) for every line, the last one included.
template <typename Visit> void forEachLine(QStringView markdown, Visit &&visit)
{
    qsizetype start = 0;
    while (start <= markdown.size()) {
        qsizetype end = start;
        while (end < markdown.size() && !isLineBreak(markdown[end]))
            ++end;
        const qsizetype next = nextLineStart(markdown, end);
        visit(markdown.sliced(start, end - start), start, next);
        start = next;
    }
}

TableBound tableBound(QStringView markdown)
{
    constexpr qint64 unbounded = std::numeric_limits<qint64>::max();
    if (markdown.size() > MAX_PARSED_BODY_CHARS)
        return {unbounded, unbounded, unbounded};
    // Lines are grouped into runs between blank lines: a table lies within one run, its header the
    // paragraph before its delimiter row. Each row the parser reads is split at its pipes, in time
    // growing with the square of their number, and so is the header paragraph whenever a line that
    // may be a delimiter row follows it. A run's tables hold at most its widest delimiter row's
    // cells on each of its lines.
    TableBound bound;
    qint64 runLines = 0;
    qint64 runPipes = 0;
    qint64 runColumns = 0;
    auto endRun = [&] {
        bound.cells += runColumns * runLines;
        bound.columns = std::max(bound.columns, runColumns);
        runLines = runPipes = runColumns = 0;
    };
    forEachLine(markdown, [&](QStringView line, qsizetype, qsizetype) {
        if (isBlankLine(line)) {
            endRun();
        } else {
            const qint64 pipes = line.count(u'|');
            bound.pipeWork += 2 * (pipes + 1) * (pipes + 1);
            if (couldBeDelimiterRow(line)) {
                bound.pipeWork += (runPipes + pipes + 1) * (runPipes + pipes + 1);
                runColumns = std::max(runColumns, delimiterCells(line, pipes));
            }
            ++runLines;
            runPipes += pipes;
        }
    });
    endRun();
    return bound;
}

bool tablesWithinCaps(QStringView markdown)
{
    const TableBound bound = tableBound(markdown);
    return bound.cells <= MAX_TABLE_CELLS && bound.columns <= MAX_TABLE_COLUMNS &&
           bound.pipeWork <= MAX_TABLE_PIPE_WORK;
}

qint64 referenceExpansionBound(QStringView markdown)
{
    if (!markdown.contains(QLatin1StringView("]:")))
        return 0;
    qint64 longest = 0;
    qsizetype runStart = 0;
    bool runDefines = false;
    forEachLine(markdown, [&](QStringView line, qsizetype start, qsizetype next) {
        if (isBlankLine(line)) {
            if (runDefines)
                longest = std::max<qint64>(longest, start - runStart);
            runStart = next;
            runDefines = false;
        } else {
            runDefines = runDefines || line.contains(QLatin1StringView("]:"));
        }
    });
    if (runDefines)
        longest = std::max<qint64>(longest, markdown.size() - runStart);
    return longest * markdown.count(u']');
}

QString cutPlainText(QStringView text, qsizetype maxChars, int maxLines)
{
    qsizetype end = std::min(text.size(), maxChars);
    bool atLineEnd = false;
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        // Every character the text layout breaks a line at.
        const bool lineBreak = c == u'\n' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029 ||
                               (c == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n'));
        if (lineBreak && ++lines > maxLines) {
            end = i;
            atLineEnd = true;
            break;
        }
    }
    if (end >= text.size())
        return text.toString();
    // End at a word's end when one is in the last quarter, never inside a surrogate pair.
    for (qsizetype i = end; !atLineEnd && i > end - end / 4 && i > 0; --i) {
        if (text[i - 1].isSpace()) {
            end = i;
            break;
        }
    }
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    QString cut = text.first(end).toString();
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + u'\u2026';
}

} // namespace vantu::render
