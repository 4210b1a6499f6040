// Message bodies to rich text: each case loads the output into a text document, as the row's
// Text item does, and checks what a reader sees there: the text, the link addresses and the formats.
#include "BodyShapes.h"
#include "render/MessageBody.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

using namespace vantu::render;
using namespace vantu::render::test;

namespace {

// Id of a member whose directory entry has a full name, so a mention of it reads as that name.
const QString MAYA_ID = QStringLiteral("3f0c8a52-7d1e-4b6a-9c2f-5e8d1a0b7c34");
// Id of a member whose `full_name` is empty, so a mention of it falls back to the member's e-mail
// (see the "member without a name" row).
const QString JONAS_ID = QStringLiteral("a1b2c3d4-e5f6-4789-abcd-ef0123456789");
// Id that no member in `demoMembers()` carries; the mention rows expect it to read as "@someone"
// and still link to its id.
const QString STRANGER_ID = QStringLiteral("00000000-1111-4222-8333-444455556666");

// Each call builds a fresh directory from the same two JSON members, keyed by `user_id` with
// `full_name` and `email`; the cache test compares its `version` with a directory built from
// changed members.
MentionDirectory demoMembers()
{
    return MentionDirectory::fromMembers(QJsonArray{
        QJsonObject{{"user_id", MAYA_ID}, {"full_name", "Maya Lin"}, {"email", "maya@acme.example"}},
        QJsonObject{{"user_id", JONAS_ID}, {"full_name", ""}, {"email", "jonas@acme.example"}},
    });
}

// The five colours in `BodyStyle` order; `marks()` and the cache test read `codeBackground` and
// `mention` back by name, so they compare against whatever is set here.
BodyStyle demoStyle()
{
    return {QColor("#1d1d1f"), QColor("#6e6e73"), QColor("#f0f0f2"), QColor("#3557d4"), QColor("#1a5fb4")};
}

// What a reader of the rendered body gets: its text (line breaks as "\n") and every link with
// its text and address, in order.
struct Reading
{
    // Plain text of the document with line separators turned into "\n" and empty lines dropped.
    QString text;
    // One entry for each run of consecutive fragments that share a non-empty address.
    QStringList links; // "text -> address"
};

// Visits every fragment of every block, in document order.
void forEachFragment(const QTextDocument &document, const std::function<void(const QTextFragment &)> &visit)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                visit(it.fragment());
        }
    }
}

// Renders with the demo style and loads the result through `setHtml`. Link runs are then gathered
// by comparing each fragment's anchor address with the one before it.
Reading read(const QString &markdown, const MentionDirectory &members = demoMembers())
{
    QTextDocument document;
    document.setHtml(renderMessageBody(markdown, members, demoStyle()).text);
    Reading reading;
    // Tables (quotes are drawn as one) bring empty blocks around them; a reader sees no line there.
    reading.text =
        document.toPlainText().replace(QChar::LineSeparator, u'\n').split(u'\n', Qt::SkipEmptyParts).join(u'\n');
    // The run being gathered: its text so far and the address all its fragments share.
    QString linkText;
    QString linkAddress;
    auto flush = [&] {
        if (!linkAddress.isEmpty())
            reading.links.append(linkText + QLatin1String(" -> ") + linkAddress);
        linkText.clear();
        linkAddress.clear();
    };
    forEachFragment(document, [&](const QTextFragment &fragment) {
        const QString href = fragment.charFormat().anchorHref();
        // A change of address ends the run, so fragments split by formatting inside one link join
        // into one entry, and two adjacent links with the same address would too.
        if (href != linkAddress)
            flush();
        linkAddress = href;
        if (!href.isEmpty())
            linkText += fragment.text();
    });
    // Records a link that ends the document, which no later fragment would flush.
    flush();
    return reading;
}

// Returns the format of the last fragment whose text equals `text` exactly, or a default format
// when none does. The mark under test must therefore cover exactly that run.
QTextCharFormat formatOf(const QString &markdown, const QString &text)
{
    QTextDocument document;
    document.setHtml(renderMessageBody(markdown, demoMembers(), demoStyle()).text);
    QTextCharFormat found;
    forEachFragment(document, [&](const QTextFragment &fragment) {
        if (fragment.text() == text)
            found = fragment.charFormat();
    });
    return found;
}

// The columns of every reading table, and the check they share.
void addReadingColumns()
{
    // Reading rows give the Markdown, the expected `Reading::text` and the expected
    // `Reading::links`; `compareReading` fetches them under these names.
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
}

void compareReading()
{
    // QFETCH reads the current data row, so this runs only inside a test slot whose `_data` slot
    // called `addReadingColumns`.
    QFETCH(QString, markdown);
    QFETCH(QString, text);
    QFETCH(QStringList, links);

    // Uses the default `demoMembers()` directory.
    const Reading reading = read(markdown);
    QCOMPARE(reading.text, text);
    QCOMPARE(reading.links, links);
}

// The table cells and the widest row of a rich text.
struct TableShape
{
    // Table cells counted over all rows.
    qsizetype cells = 0;
    // Largest number of cells counted in a single row.
    qsizetype widestRow = 0;
};

// Cuts the rich text at each "<tr>" and counts cell openings up to that row's "</tr>". For
// "<tr><td>a</td><td align=\"right\">b</td></tr>" it counts 2, while a quote's styled cells are
// not matched by the pattern.
TableShape tableShapeOf(const QString &richText)
{
    // Quotes are drawn as tables too, with a styled cell for the rule and one for the text; the
    // cells of Markdown tables carry no attribute but their alignment.
    static const QRegularExpression cell(QStringLiteral("<t[dh](>| align=)"));
    TableShape shape;
    // `mid(1)` drops the text before the first row.
    for (const QString &row : richText.split(QLatin1String("<tr>")).mid(1)) {
        // If a row has no "</tr>", `indexOf` gives -1 and `left(-1)` keeps the whole rest of the
        // text.
        const qsizetype cells = row.left(row.indexOf(QLatin1String("</tr>"))).count(cell);
        shape.cells += cells;
        shape.widestRow = std::max(shape.widestRow, cells);
    }
    return shape;
}

// Counts lines as line breaks plus one, so an empty string counts as one line.
int lineCount(const QString &text)
{
    return int(text.count(u'\n')) + 1;
}

} // namespace

class MessageBodyTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each slot once per row that its `_data` slot of the same name adds.
    void linkAddresses_data();
    void linkAddresses();
    void rawHtmlIsText_data();
    void rawHtmlIsText();
    void mentions_data();
    void mentions();
    void lineBreaksAndBlocks_data();
    void lineBreaksAndBlocks();
    void marks();
    void emojiUseTheEmojiFont();
    void deepNestingIsFlattened();
    void amplifyingShapesStayWithinTheCaps_data();
    void amplifyingShapesStayWithinTheCaps();
    void tablesWithinTheCaps_data();
    void tablesWithinTheCaps();
    void plainTextCut_data();
    void plainTextCut();
    void cacheKeysOnBodyDirectoryAndStyle();
    void cacheDropsLeastRecentlyUsed();
    void cacheCountsTheBodiesItKeeps();
};

void MessageBodyTest::linkAddresses_data()
{
    addReadingColumns();

    // Rows expecting `none` check that the link text stays readable while no address is produced.
    const QStringList none;
    // The query's "&" must come back as written in the address.
    QTest::newRow("https") << "[docs](https://example.com/a?b=1&c=2)"
                           << "docs" << QStringList{"docs -> https://example.com/a?b=1&c=2"};
    QTest::newRow("scheme in capitals") << "[x](HTTP://example.com)"
                                        << "x" << QStringList{"x -> HTTP://example.com"};
    QTest::newRow("mailto") << "[mail](mailto:a@b.example)"
                            << "mail" << QStringList{"mail -> mailto:a@b.example"};
    QTest::newRow("irc") << "[chat](ircs://irc.example:6697/room)"
                         << "chat" << QStringList{"chat -> ircs://irc.example:6697/room"};
    QTest::newRow("xmpp") << "[me](xmpp:me@example.com)"
                          << "me" << QStringList{"me -> xmpp:me@example.com"};
    QTest::newRow("relative") << "[readme](docs/readme.md#top)"
                              << "readme" << QStringList{"readme -> docs/readme.md#top"};
    // The trailing period stays in the text but is left out of the detected address.
    QTest::newRow("bare address") << "see https://example.com/x."
                                  << "see https://example.com/x."
                                  << QStringList{"https://example.com/x -> https://example.com/x"};
    // Each of these rows spells the script scheme in a different way (mixed case, a raw or entity
    // tab, an entity letter, an entity line break, a leading control character); none may yield an
    // address.
    QTest::newRow("script, mixed case") << "[click](JaVaScRiPt:alert(1))"
                                        << "click" << none;
    QTest::newRow("tab inside the scheme") << "[click](<java\tscript:alert(1)>)"
                                           << "click" << none;
    QTest::newRow("entity tab inside the scheme") << "[click](java&#9;script:alert(1))"
                                                  << "click" << none;
    QTest::newRow("entity letter inside the scheme") << "[click](jav&#x61;script:alert(1))"
                                                     << "click" << none;
    QTest::newRow("line break inside the scheme") << "[click](java&#10;script:alert(1))"
                                                  << "click" << none;
    QTest::newRow("leading control character") << "[click](&#x1f;javascript:alert(1))"
                                               << "click" << none;
    // Local file, share and protocol-relative addresses yield no link.
    QTest::newRow("file") << "[passwords](file:///etc/passwd)"
                          << "passwords" << none;
    QTest::newRow("smb") << "[share](smb://host/share)"
                         << "share" << none;
    // The C++ literal is the Markdown `\\\\host\\share`, whose escapes leave the address
    // `\\host\share`.
    QTest::newRow("windows share") << "[share](\\\\\\\\host\\\\share)"
                                   << "share" << none;
    QTest::newRow("network path") << "[share](//host/share)"
                                  << "share" << none;
    QTest::newRow("data") << "[page](data:text/html;base64,PHNjcmlwdD4=)"
                          << "page" << none;
    // A link written with the mention scheme reads like a mention but yields no address.
    QTest::newRow("forged mention") << "[@Maya Lin](vantu-mention:" + MAYA_ID + ")"
                                    << "@Maya Lin" << none;
    // A reference-style link resolves to its definition, and the definition line itself leaves no
    // text.
    QTest::newRow("by reference") << "See [the docs][d].\n\n[d]: https://example.com/docs"
                                  << "See the docs." << QStringList{"the docs -> https://example.com/docs"};
    // Images read as links: the alt text is the text and the image address is the link.
    QTest::newRow("image") << "![a cat](https://example.com/cat.png)"
                           << "a cat" << QStringList{"a cat -> https://example.com/cat.png"};
    // With no alt text, the address serves as the text.
    QTest::newRow("image without alt text")
        << "![](https://example.com/cat.png)"
        << "https://example.com/cat.png" << QStringList{"https://example.com/cat.png -> https://example.com/cat.png"};
    // An image with the script scheme keeps its alt text but gets no address.
    QTest::newRow("image, script") << "![a cat](javascript:alert(1))"
                                   << "a cat" << none;
    // For an image inside a link, the outer link's address wins and the alt text is the link text.
    QTest::newRow("image inside a link") << "[![logo](https://example.com/l.png)](https://example.com)"
                                         << "logo" << QStringList{"logo -> https://example.com"};
}

// Every reading table shares the same check.
void MessageBodyTest::linkAddresses()
{
    compareReading();
}

void MessageBodyTest::rawHtmlIsText_data()
{
    addReadingColumns();

    // Raw HTML, inline or as a block, must read back exactly as typed and yield no links.
    QTest::newRow("inline tag") << "a <b>bold</b> claim"
                                << "a <b>bold</b> claim" << QStringList{};
    QTest::newRow("image tag") << "<img src=x onerror=alert(1)>"
                               << "<img src=x onerror=alert(1)>" << QStringList{};
    QTest::newRow("block") << "<div>\n<a href=\"file:///x\">x</a>\n</div>"
                           << "<div>\n<a href=\"file:///x\">x</a>\n</div>" << QStringList{};
    QTest::newRow("script") << "<script>alert(1)</script>"
                            << "<script>alert(1)</script>" << QStringList{};
    // Entities are decoded once into text: "&lt;b&gt;" reads as "<b>", not as a tag.
    QTest::newRow("entities stay decoded text") << "&lt;b&gt; &amp; &quot;"
                                                << "<b> & \"" << QStringList{};
}

void MessageBodyTest::rawHtmlIsText()
{
    compareReading();
}

void MessageBodyTest::mentions_data()
{
    addReadingColumns();

    // Mention links use this scheme followed by the member id.
    const QString maya = "vantu-mention:" + MAYA_ID;
    // The closing brace is consumed and the following "!" stays outside the link.
    QTest::newRow("id in braces") << "hi @{" + MAYA_ID + "}!"
                                  << "hi @Maya Lin!" << QStringList{"@Maya Lin -> " + maya};
    // A bare id is ended by the space after it.
    QTest::newRow("bare id") << "@" + MAYA_ID + " look"
                             << "@Maya Lin look" << QStringList{"@Maya Lin -> " + maya};
    // Ids match without regard to letter case.
    QTest::newRow("id in capitals") << "@" + MAYA_ID.toUpper() << "@Maya Lin" << QStringList{"@Maya Lin -> " + maya};
    // The empty `full_name` makes both the text and the link text the member's e-mail.
    QTest::newRow("member without a name")
        << "@{" + JONAS_ID + "}"
        << "@jonas@acme.example" << QStringList{"@jonas@acme.example -> vantu-mention:" + JONAS_ID};
    // An id missing from the directory still links, reading as "@someone".
    QTest::newRow("unknown id") << "@{" + STRANGER_ID + "}"
                                << "@someone" << QStringList{"@someone -> vantu-mention:" + STRANGER_ID};
    // An "@" before a member's e-mail becomes that member's mention; the sentence's period is not
    // part of the address.
    QTest::newRow("member's e-mail") << "ask @maya@acme.example."
                                     << "ask @Maya Lin." << QStringList{"@Maya Lin -> " + maya};
    // E-mail matching ignores letter case.
    QTest::newRow("e-mail in other case") << "@Maya@Acme.Example"
                                          << "@Maya Lin" << QStringList{"@Maya Lin -> " + maya};
    // An unknown "@e-mail" gets neither a mention nor a mail link.
    QTest::newRow("unknown e-mail") << "@who@else.example"
                                    << "@who@else.example" << QStringList{};
    // Without a leading "@", an address stays an ordinary mail link.
    QTest::newRow("plain e-mail stays a mail link")
        << "write maya@acme.example"
        << "write maya@acme.example" << QStringList{"maya@acme.example -> mailto:maya@acme.example"};
    QTest::newRow("two mentions") << "@{" + MAYA_ID + "} and @{" + STRANGER_ID + "}"
                                  << "@Maya Lin and @someone"
                                  << QStringList{"@Maya Lin -> " + maya, "@someone -> vantu-mention:" + STRANGER_ID};
    // Inside code, whether inline or in a block, the token is kept verbatim and not linked.
    QTest::newRow("inside code") << "`@{" + MAYA_ID + "}`"
                                 << "@{" + MAYA_ID + "}" << QStringList{};
    QTest::newRow("inside a code block") << "```\n@" + MAYA_ID + "\n```"
                                         << "@" + MAYA_ID << QStringList{};
    // Inside a link, the token stays raw and the link keeps its own address.
    QTest::newRow("inside a link") << "[@{" + MAYA_ID + "}](https://example.com)"
                                   << "@{" + MAYA_ID + "}" << QStringList{"@{" + MAYA_ID + "} -> https://example.com"};
    // Only a full id counts; a partial one stays text.
    QTest::newRow("not an id") << "@3f0c8a52-7d1e"
                               << "@3f0c8a52-7d1e" << QStringList{};
    // Bracketed tokens of this form pass through unchanged.
    QTest::newRow("slate token untouched") << "[code-session:" + MAYA_ID + "]"
                                           << "[code-session:" + MAYA_ID + "]" << QStringList{};
}

void MessageBodyTest::mentions()
{
    compareReading();
}

void MessageBodyTest::lineBreaksAndBlocks_data()
{
    addReadingColumns();

    // A soft break still reads as a line break.
    QTest::newRow("soft break") << "one\ntwo"
                                << "one\ntwo" << QStringList{};
    // A backslash before the newline is a hard break and leaves no backslash.
    QTest::newRow("hard break") << "one\\\ntwo"
                                << "one\ntwo" << QStringList{};
    // The paragraph gap's empty block is dropped by `read`, so two paragraphs read as two lines.
    QTest::newRow("paragraphs") << "one\n\ntwo"
                                << "one\ntwo" << QStringList{};
    // The code block keeps its indentation, and its fences leave no text.
    QTest::newRow("code block keeps its lines") << "```\nif (a)\n    b();\n```"
                                                << "if (a)\n    b();" << QStringList{};
    // Numbering starts from the first item's number, here 3, and 0 is kept as well.
    QTest::newRow("numbered from 3") << "3. three\n4. four"
                                     << "3. three\n4. four" << QStringList{};
    QTest::newRow("numbered from 0") << "0. zero\n1. one"
                                     << "0. zero\n1. one" << QStringList{};
    QTest::newRow("a year is not a first item") << "2024. What a year"
                                                << "2024. What a year" << QStringList{};
    // Task boxes read as U+2610 (unchecked) and U+2611 (checked).
    QTest::newRow("task list") << "- [ ] open\n- [x] done"
                               << "\u2610 open\n\u2611 done" << QStringList{};
    // Each cell is its own line, and the alignment row leaves no text.
    QTest::newRow("table") << "| a | b |\n|---|--:|\n| 1 | 2 |"
                           << "a\nb\n1\n2" << QStringList{};
    // The reference reads as "1" and the note as "1 note".
    QTest::newRow("footnote") << "text[^n]\n\n[^n]: note"
                              << "text1\n1 note" << QStringList{};
    // A quote is drawn as a table, and `read` drops the empty blocks around it.
    QTest::newRow("quote") << "> quoted\n\nafter"
                           << "quoted\nafter" << QStringList{};
}

void MessageBodyTest::lineBreaksAndBlocks()
{
    compareReading();
}

void MessageBodyTest::marks()
{
    // Each mark must give its own format to exactly the text it covers.
    QVERIFY(formatOf("**bold**", "bold").font().bold());
    QVERIFY(formatOf("*it*", "it").fontItalic());
    QVERIFY(formatOf("~~gone~~", "gone").fontStrikeOut());
    QVERIFY(formatOf("`code`", "code").background().color() == demoStyle().codeBackground);
    QCOMPARE(formatOf("@{" + MAYA_ID + "}", "@Maya Lin").foreground().color(), demoStyle().mention);

    QTextDocument document;
    // Uses an empty directory, since no mentions are involved.
    document.setHtml(renderMessageBody("- one\n- two\n\n1. first", {}, demoStyle()).text);
    QTextBlock block = document.begin();
    QVERIFY(block.textList());
    QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDisc);
    // The numbered item is the third block, directly after the two bullet items.
    block = block.next().next();
    QVERIFY(block.textList());
    QCOMPARE(block.textList()->format().style(), QTextListFormat::ListDecimal);
    // The first block has no top margin.
    QCOMPARE(document.begin().blockFormat().topMargin(), 0.0);
}

void MessageBodyTest::emojiUseTheEmojiFont()
{
    // The emoji is a fragment of its own, with the emoji family and pixel size; the text before it
    // keeps neither.
    const QTextCharFormat emoji = formatOf("ship it \U0001F680", "\U0001F680");
    QVERIFY(emoji.fontFamilies().toStringList().contains(EMOJI_FONT_FAMILY));
    QCOMPARE(emoji.font().pixelSize(), BODY_EMOJI_PIXEL_SIZE);
    QVERIFY(!formatOf("ship it \U0001F680", "ship it ").fontFamilies().toStringList().contains(EMOJI_FONT_FAMILY));
}

void MessageBodyTest::deepNestingIsFlattened()
{
    // 20,000 quote markers; the output keeps only 8 tables, yet "deep" still reads as the text.
    const QString quotes = QString(20000, u'>') + " deep";
    const QString rendered = renderMessageBody(quotes, {}, demoStyle()).text;
    QCOMPARE(rendered.count(QLatin1String("<table")), 8);
    QTextDocument document;
    document.setHtml(rendered);
    QCOMPARE(document.toPlainText().trimmed(), QStringLiteral("deep"));

    // As deep as a body the parser still reads can go.
    QString lists;
    // Item i is indented 2·i spaces; the 190 items take 35,910 spaces plus 190 × 8 characters,
    // 37,430 in all.
    for (int i = 0; i < 190; ++i)
        lists += QString(i * 2, u' ') + "- level\n";
    QVERIFY(lists.size() <= MAX_PARSED_BODY_CHARS);
    const QString renderedLists = renderMessageBody(lists, {}, demoStyle()).text;
    // The list depth is likewise cut to 8.
    QCOMPARE(renderedLists.count(QLatin1String("<ul")), 8);

    // Emphasis 3,000 asterisks deep on each side yields 32 opening and 32 closing bold or italic
    // tags, so they stay balanced.
    const QString marks = QString(3000, u'*') + "x" + QString(3000, u'*');
    const QString renderedMarks = renderMessageBody(marks, {}, demoStyle()).text;
    QCOMPARE(renderedMarks.count(QLatin1String("<b>")) + renderedMarks.count(QLatin1String("<i>")), 32);
    QCOMPARE(renderedMarks.count(QLatin1String("</b>")) + renderedMarks.count(QLatin1String("</i>")), 32);
}

void MessageBodyTest::amplifyingShapesStayWithinTheCaps_data()
{
    // `plainInRow` and `plainExpanded` say whether each extent falls back to plain text.
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("plainInRow");
    QTest::addColumn<bool>("plainExpanded");

    // The parser pads each of these rows to a thousand cells.
    const QString wideHeader = tableRow(1000, "a") + tableRow(1000, "-");
    QTest::newRow("wide header, short rows") << repeated(wideHeader, "a\n") << true << false;
    QTest::newRow("wide header, aligned")
        << repeated(tableRow(1000, "a") + tableRow(1000, ":-:"), "a\n") << true << false;
    QTest::newRow("wide table in a quote")
        << repeated("> " + tableRow(1000, "a") + "> " + tableRow(1000, "-"), "> a\n") << true << false;
    // After an 8-character two-column header come 35,992 pipes on one line.
    QTest::newRow("pipes in one row") << repeated("a|b\n-|-\n", "|") << true << false;
    QTest::newRow("many narrow rows") << repeated(tableRow(2, "a") + tableRow(2, "-"), tableRow(2, "1")) << true
                                      << false;
    // 4,000 lines of "|a|b" followed by 4,000 delimiter lines.
    QTest::newRow("header paragraph of pipes")
        << repeated("", "|a|b\n", 20'000) + repeated("", "-|-\n", 16'000) << true << false;
    // These shapes fall back to plain text in both extents.
    QTest::newRow("code spans") << repeated("", "`a` ") << true << true;
    QTest::newRow("emoji") << repeated("", "\U0001F600") << true << true;
    QTest::newRow("paragraphs") << repeated("", "a\n\n") << true << true;
    QTest::newRow("quotes") << repeated("", "> a\n\n") << true << true;
    QTest::newRow("headings") << repeated("", "#\n") << true << true;
    QTest::newRow("numbered from 2") << repeated("", "2. a\n") << true << true;
    QTest::newRow("one long link used often")
        << repeated("[a]: https://example.com/" + QString(2000, u'x') + "\n\n", "[a]") << true << true;
    QTest::newRow("one long link used often, CR LF")
        << repeated("[a]: https://example.com/" + QString(2000, u'x') + "\r\n\r\n", "[a]") << true << true;
    QTest::newRow("longer than a body can be") << repeated("", "word ", 60'000) << true << true;

    // Prose paragraphs appended until the body is at least 3,000 characters long; it must stay
    // rich in both extents.
    QString prose;
    for (int i = 0; prose.size() < 3000; ++i)
        prose +=
            QStringLiteral("Paragraph %1 says *something* about the launch, see https://example.com/%1.\n\n").arg(i);
    QTest::newRow("ordinary long message") << prose << false << false;
}

void MessageBodyTest::amplifyingShapesStayWithinTheCaps()
{
    QFETCH(QString, markdown);
    QFETCH(bool, plainInRow);
    QFETCH(bool, plainExpanded);

    // A plain row must be cut to at most `PREVIEW_CHARS` plus the one appended character and to
    // `PREVIEW_LINES`. Once that last character is chopped, what remains must be a prefix of the
    // Markdown.
    const RenderedBody row = renderMessageBody(markdown, demoMembers(), demoStyle(), BodyExtent::Row);
    QCOMPARE(row.plain, plainInRow);
    if (row.plain) {
        QVERIFY(row.cut);
        QVERIFY(row.text.size() <= PREVIEW_CHARS + 1);
        QVERIFY(lineCount(row.text) <= PREVIEW_LINES);
        QVERIFY(markdown.startsWith(row.text.chopped(1)));
    } else {
        QVERIFY(row.text.size() <= ROW_RICH_TEXT_CHARS);
    }

    // A plain expanded body has its own character and line caps; a rich one must fit
    // `EXPANDED_RICH_TEXT_CHARS` without being cut.
    const RenderedBody expanded = renderMessageBody(markdown, demoMembers(), demoStyle(), BodyExtent::Expanded);
    QCOMPARE(expanded.plain, plainExpanded);
    if (expanded.plain) {
        QVERIFY(expanded.text.size() <= EXPANDED_PLAIN_CHARS + 1);
        QVERIFY(lineCount(expanded.text) <= EXPANDED_PLAIN_LINES);
    } else {
        QVERIFY(expanded.text.size() <= EXPANDED_RICH_TEXT_CHARS);
        QVERIFY(!expanded.cut);
    }
    // Both renderings are held to the table caps; plain text has no "<tr>" and counts as no cells.
    for (const RenderedBody &rendered : {row, expanded}) {
        const TableShape shape = tableShapeOf(rendered.text);
        QVERIFY2(shape.cells <= MAX_TABLE_CELLS, qPrintable(QString::number(shape.cells)));
        QVERIFY(shape.widestRow <= MAX_TABLE_COLUMNS);
    }
}

void MessageBodyTest::tablesWithinTheCaps_data()
{
    QTest::addColumn<QString>("markdown");
    // The table rows are rendered with the default extent.
    QTest::addColumn<qsizetype>("cells"); // drawn as a table with this many cells; 0: drawn as text

    // A header and two rows of three give 9 cells.
    QTest::newRow("three by three") << "| a | b | c |\n|---|:-:|--:|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |" << qsizetype(9);
    // The short rows "1" and "2" are padded to three cells, giving 3 rows × 3 = 9.
    QTest::newRow("short rows padded") << "|a|b|c|\n|-|-|-|\n1\n2" << qsizetype(9);
    QTest::newRow("no outer pipes") << "a | b\n--|--\n1 | 2" << qsizetype(4);
    QTest::newRow("in a quote") << "> |a|b|\n> |-|-|\n> |1|2|" << qsizetype(4);
    QTest::newRow("in a list item") << "- |a|b|\n  |-|-|\n  |1|2|" << qsizetype(4);
    // With CR or CR LF line ends, the trailing "3" becomes a padded third row: 3 × 2 = 6.
    QTest::newRow("lines ended by CR") << "|a|b|\r|-|-|\r|1|2|\r3" << qsizetype(6);
    QTest::newRow("lines ended by CR LF") << "|a|b|\r\n|-|-|\r\n|1|2|\r\n3" << qsizetype(6);
    // A lone header row exactly `MAX_TABLE_COLUMNS` wide is still drawn; one column more is drawn
    // as text.
    QTest::newRow("widest drawn") << tableRow(MAX_TABLE_COLUMNS, "a") + tableRow(MAX_TABLE_COLUMNS, "-")
                                  << qsizetype(MAX_TABLE_COLUMNS);
    QTest::newRow("one column too wide") << tableRow(MAX_TABLE_COLUMNS + 1, "a") + tableRow(MAX_TABLE_COLUMNS + 1, "-")
                                         << qsizetype(0);
    // A 12-character header, then 6-character rows up to 1,212 characters, makes 200 rows: (1 +
    // 200) × 2 = 402 cells.
    QTest::newRow("two hundred rows of two")
        << repeated(tableRow(2, "a") + tableRow(2, "-"), tableRow(2, "1"), 1212) << qsizetype(402);
    // A 20-character header plus 298 rows of 10 characters gives 299 × 4 = 1,196 cells, which is
    // drawn as text.
    QTest::newRow("too many cells") << repeated(tableRow(4, "a") + tableRow(4, "-"), tableRow(4, "1"), 3000)
                                    << qsizetype(0);
    // The blank line ends the table at a header and one padded row, 40 cells; the "text" lines
    // that follow are not rows.
    QTest::newRow("a blank line ends a table")
        << tableRow(20, "a") + tableRow(20, "-") + "1\n\n" + repeated("", "text\n", 3000) << qsizetype(40);
}

void MessageBodyTest::tablesWithinTheCaps()
{
    QFETCH(QString, markdown);
    QFETCH(qsizetype, cells);

    const RenderedBody rendered = renderMessageBody(markdown, demoMembers(), demoStyle());
    // Even past the caps, a default-extent rendering is never plain.
    QVERIFY(!rendered.plain);
    const TableShape shape = tableShapeOf(rendered.text);
    QCOMPARE(shape.cells, cells);
    // `tablesWithinCaps` must agree with whether a table was drawn, and `tableBound` must never
    // count fewer cells than were drawn.
    QCOMPARE(tablesWithinCaps(markdown), cells > 0);
    QVERIFY(tableBound(markdown).cells >= cells);
}

void MessageBodyTest::plainTextCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("cut");

    QTest::newRow("short enough") << "one two" << 20 << 3 << "one two";
    // A cut at 12 characters falls back to the last word end, "alpha beta" (10), plus an ellipsis.
    QTest::newRow("at a word's end") << "alpha beta gamma delta" << 12 << 3 << "alpha beta\u2026";
    // With no word end, the cut takes exactly 10 characters.
    QTest::newRow("no word's end near") << "alphabetagammadelta" << 10 << 3 << "alphabetag\u2026";
    // Three lines are kept, and the break before the fourth line becomes the ellipsis.
    QTest::newRow("after the last line") << "a\nb\nc\nd" << 100 << 3 << "a\nb\nc\u2026";
    // Each CR LF counts as one break, so three lines stay whole and get no ellipsis.
    QTest::newRow("CR LF is one break") << "a\r\nb\r\nc" << 100 << 3 << "a\r\nb\r\nc";
    // U+2028 and U+2029 count as breaks, so with 2 lines allowed only "a" and "b" remain.
    QTest::newRow("line separators count") << "a\u2028b\u2029c\u2028d" << 100 << 2 << "a\u2028b\u2026";
    // The emoji takes two UTF-16 units; the third unit would split it, so only "ab" is kept.
    QTest::newRow("emoji kept whole") << "ab\U0001F600\U0001F600" << 3 << 3 << "ab\u2026";
}

void MessageBodyTest::plainTextCut()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(int, maxLines);
    QFETCH(QString, cut);

    QCOMPARE(cutPlainText(text, maxChars, maxLines), cut);
}

void MessageBodyTest::cacheKeysOnBodyDirectoryAndStyle()
{
    MessageBodyCache cache;
    const QString body = "hi @{" + MAYA_ID + "}";
    const MentionDirectory members = demoMembers();
    const QString first = cache.render(body, members, demoStyle()).text;
    // A hit returns the stored string itself, so its data pointer matches the first call's.
    QCOMPARE(cache.render(body, members, demoStyle()).text.constData(), first.constData());
    QCOMPARE(cache.count(), 1);

    // Maya changes her name: a new directory, a new rendering.
    const MentionDirectory renamed = MentionDirectory::fromMembers(
        QJsonArray{QJsonObject{{"user_id", MAYA_ID}, {"full_name", "Maya Lin-Park"}, {"email", "maya@acme.example"}}});
    // A directory built from changed members gets a new version, and the body renders anew with
    // the new name.
    QVERIFY(renamed.version != members.version);
    QVERIFY(cache.render(body, renamed, demoStyle()).text.contains("Maya Lin-Park"));

    BodyStyle dark = demoStyle();
    dark.mention = QColor("#8fa8ff");
    QVERIFY(cache.render(body, members, dark).text.contains("#8fa8ff"));
    // One entry for each distinct directory and style the body was rendered with.
    QCOMPARE(cache.count(), 3);
    // An empty member list and a default directory carry the same version.
    QCOMPARE(MentionDirectory::fromMembers(QJsonArray{}).version, MentionDirectory{}.version);
}

void MessageBodyTest::cacheDropsLeastRecentlyUsed()
{
    // A hit hands back the stored text itself, so a shared buffer tells a hit from a new rendering.
    auto sameBuffer = [](const RenderedBody &a, const QString &b) {
        return a.text.constData() == b.constData();
    };
    // Every "body N" costs the same; room for three of them.
    MessageBodyCache probe;
    probe.render("body 0", {}, demoStyle());
    MessageBodyCache cache(probe.bytes() * 3);
    QList<QString> first;
    for (int i = 0; i < 3; ++i)
        first.append(cache.render(QStringLiteral("body %1").arg(i), {}, demoStyle()).text);
    // Touching "body 0" leaves "body 1" the least recently used.
    QVERIFY(sameBuffer(cache.render("body 0", {}, demoStyle()), first[0])); // now the most recently used
    cache.render("body 3", {}, demoStyle());                                // pushes out body 1
    QCOMPARE(cache.count(), 3);
    QVERIFY(sameBuffer(cache.render("body 2", {}, demoStyle()), first[2]));
    QVERIFY(sameBuffer(cache.render("body 0", {}, demoStyle()), first[0]));
    // "body 1" was dropped, so it comes back in a new buffer.
    QVERIFY(!sameBuffer(cache.render("body 1", {}, demoStyle()), first[1]));
}

void MessageBodyTest::cacheCountsTheBodiesItKeeps()
{
    // Long bodies drawn as a short cut of their text: the bodies, not the renderings, fill it.
    const qsizetype budget = 1024 * 1024;
    MessageBodyCache cache(budget);
    for (int i = 0; i < 40; ++i) {
        // Each body is about 36,000 characters of code spans and is drawn plain.
        const RenderedBody rendered = cache.render(repeated(QString::number(i), "`a` "), {}, demoStyle());
        QVERIFY(rendered.plain);
    }
    QVERIFY(cache.count() > 0);
    // At 36,000 characters × 2 bytes each, 1 MiB holds at most 14 bodies, so the cache must charge
    // for the Markdown it keeps.
    QVERIFY2(cache.count() * 36'000 * qsizetype(sizeof(QChar)) <= budget, qPrintable(QString::number(cache.count())));
}

QTEST_MAIN(MessageBodyTest)
#include "tst_message_body.moc"
