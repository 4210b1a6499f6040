// libFuzzer target: arbitrary bytes as a message body, rendered and loaded into a text document the
// way a message row shows it. Nothing may crash; every tag in the output is one the renderer writes
// (so no raw HTML got through), and every link address the document ends up with is relative, has
// an allowed scheme, or is a mention chip's. The work stays bounded: the text of each extent within
// its caps, table cells and columns within theirs, and the table cells the parser makes never more
// than the bound checked before parsing.

#include "FuzzRequire.h"
#include "render/LinkAddress.h"
#include "render/MessageBody.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vantu::render;

extern "C" {
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
}

namespace {

constexpr std::array<QLatin1StringView, 17> RENDERER_TAGS{
    QLatin1StringView("a"),     QLatin1StringView("b"),  QLatin1StringView("br"),   QLatin1StringView("code"),
    QLatin1StringView("hr"),    QLatin1StringView("i"),  QLatin1StringView("li"),   QLatin1StringView("ol"),
    QLatin1StringView("p"),     QLatin1StringView("s"),  QLatin1StringView("span"), QLatin1StringView("sup"),
    QLatin1StringView("table"), QLatin1StringView("td"), QLatin1StringView("th"),   QLatin1StringView("tr"),
    QLatin1StringView("ul")};

bool isRendererTag(QStringView html, qsizetype open)
{
    qsizetype start = open + 1;
    if (start < html.size() && html[start] == u'/')
        ++start;
    qsizetype end = start;
    while (end < html.size() && html[end].isLetter())
        ++end;
    const QStringView name = html.sliced(start, end - start);
    return std::any_of(RENDERER_TAGS.begin(), RENDERER_TAGS.end(), [&](QLatin1StringView tag) { return name == tag; });
}

bool isMentionAddress(const QString &href)
{
    const QString prefix = QString(MENTION_LINK_SCHEME) + u':';
    if (!href.startsWith(prefix) || href.size() != prefix.size() + 36)
        return false;
    return std::all_of(href.begin() + prefix.size(), href.end(),
                       [](QChar c) { return c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

const MentionDirectory &members()
{
    static const MentionDirectory directory = MentionDirectory::fromMembers(QJsonArray{
        QJsonObject{{"user_id", "3f0c8a52-7d1e-4b6a-9c2f-5e8d1a0b7c34"},
                    {"full_name", "Maya <b>Lin</b>"},
                    {"email", "maya@acme.example"}},
        QJsonObject{{"user_id", "a1b2c3d4-e5f6-4789-abcd-ef0123456789"}, {"email", "jonas@acme.example"}},
    });
    return directory;
}

// The rich text's table cells stay within the caps (quotes are two-cell tables with styled cells;
// a Markdown table's cells carry no attribute but their alignment).
void requireTableCaps(const QString &html)
{
    static const QRegularExpression cell(QStringLiteral("<t[dh](>| align=)"));
    qsizetype cells = 0;
    for (const QString &row : html.split(QLatin1String("<tr>")).mid(1)) {
        const qsizetype rowCells = row.left(row.indexOf(QLatin1String("</tr>"))).count(cell);
        require(rowCells <= MAX_TABLE_COLUMNS);
        cells += rowCells;
    }
    require(cells <= MAX_TABLE_CELLS);
}

void requireRendererTags(const QString &html)
{
    for (qsizetype open = html.indexOf(u'<'); open >= 0; open = html.indexOf(u'<', open + 1))
        require(isRendererTag(html, open));
}

qsizetype lineCount(const QString &text)
{
    return text.count(u'\n') + 1;
}

// Where the renderer lets the parser read tables, the cells the parser makes stay within the bound
// it checked first.
void requireTableBoundHolds(const QString &markdown)
{
    if (markdown.size() > MAX_PARSED_BODY_CHARS || !tablesWithinCaps(markdown))
        return;
    cmark_gfm_core_extensions_ensure_registered();
    const QByteArray source = markdown.toUtf8();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_FOOTNOTES);
    for (const char *name : {"autolink", "strikethrough", "table", "tasklist"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, source.constData(), size_t(source.size()));
    cmark_node *document = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    const TableBound bound = tableBound(markdown);
    qint64 cells = 0;
    qint64 rowCells = 0;
    cmark_iter *iter = cmark_iter_new(document);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        if (event != CMARK_EVENT_ENTER)
            continue;
        const cmark_node_type type = cmark_node_get_type(cmark_iter_get_node(iter));
        if (type == CMARK_NODE_TABLE_ROW)
            rowCells = 0;
        if (type == CMARK_NODE_TABLE_CELL) {
            ++cells;
            require(++rowCells <= bound.columns);
        }
    }
    cmark_iter_free(iter);
    cmark_node_free(document);
    require(cells <= bound.cells);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A text document needs the fonts of a GUI application; no window is ever shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_message_body";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!QGuiApplication::instance())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const BodyStyle style{Qt::black, Qt::gray, Qt::lightGray, Qt::blue, Qt::darkBlue};
    const RenderedBody row = renderMessageBody(markdown, members(), style, BodyExtent::Row);
    const RenderedBody expanded = renderMessageBody(markdown, members(), style, BodyExtent::Expanded);
    requireTableBoundHolds(markdown);

    if (row.plain) {
        require(row.text.size() <= PREVIEW_CHARS + 1 && lineCount(row.text) <= PREVIEW_LINES);
    } else {
        require(row.text.size() <= ROW_RICH_TEXT_CHARS);
        requireRendererTags(row.text);
        requireTableCaps(row.text);
    }
    if (expanded.plain) {
        require(expanded.text.size() <= EXPANDED_PLAIN_CHARS + 1 && lineCount(expanded.text) <= EXPANDED_PLAIN_LINES);
    } else {
        require(expanded.text.size() <= EXPANDED_RICH_TEXT_CHARS);
        requireRendererTags(expanded.text);
        requireTableCaps(expanded.text);
    }
    if (row.plain)
        return 0;

    QTextDocument document;
    document.setHtml(row.text);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty())
                require(isMentionAddress(href) || allowedBodyAddress(href) == href);
        }
    }
    return 0;
}
