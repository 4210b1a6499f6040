// The message format: what the writer produces for each document shape, what the reader builds from
// Markdown, and the round trip over random documents.

#include "DocumentNotation.h"
#include "compose/MessageFormat.h"

#include <QRandomGenerator>
#include <QTest>

using namespace vantu::compose;

namespace {

// The id used for most chips in this file, compared both in notation and in the written form
// @{id}.
const QString ANN = QStringLiteral("0b9e3c1a-52f4-4c1e-9d77-2a6f1d0c8e31");
const QString BEN = QStringLiteral("7f2d4e6a-1b3c-4d5e-8f90-a1b2c3d4e5f6");
// Not a key in LABELS, so its mention is read back as text.
const QString STRANGER = QStringLiteral("11111111-2222-4333-8444-555555555555");
// Maps ids to the chip text that readMessage gives a chip; only these two ids become chips.
const MentionLabels LABELS{{ANN, QStringLiteral("Ann Lee")}, {BEN, QStringLiteral("Ben")}};

// Builds a fresh document from notation and returns its written form.
QString written(const QStringList &blocks)
{
    QTextDocument document;
    notation::build(blocks, &document);
    return writeMessage(document);
}

// Reads with LABELS so known ids become chips, then describes the result in notation.
QStringList read(const QString &markdown)
{
    QTextDocument document;
    readMessage(markdown, &document, LABELS);
    return notation::describe(document);
}

} // namespace

// Each private slot is a QTest test function; the _data slots supply the rows their partner slot
// reads with QFETCH.
class TestMessageFormat : public QObject
{
    Q_OBJECT

private slots:
    void writesMarksAndBlocks_data();
    void writesMarksAndBlocks();
    void escapesWhatMarkdownWouldRead_data();
    void escapesWhatMarkdownWouldRead();
    void readsMessages_data();
    void readsMessages();
    void readingReplacesContentWithoutUndo();
    void roundTripsRandomDocuments();
};

void TestMessageFormat::writesMarksAndBlocks_data()
{
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("empty") << QStringList{} << "";
    QTest::newRow("plain") << QStringList{"P:hello there"} << "hello there";
    QTest::newRow("marks") << QStringList{"P:«b»bold¦ ¦«i»it¦ ¦«s»gone¦ ¦«c»x = 1"} << "**bold** *it* ~~gone~~ `x = 1`";
    QTest::newRow("nested marks") << QStringList{"P:«b»bold ¦«b,i»both"} << "**bold *both***";
    // Spaces at a mark's inner edges are written outside the delimiters, since a '**' followed by
    // a space would not open emphasis.
    QTest::newRow("marks leave the spaces at their edges outside")
        << QStringList{"P:say¦«b» loud ¦now"} << "say **loud** now";
    // Delimiters touching letters on their outer side are read as something else ("a**(x)**b" keeps its
    // asterisks, "b***c" may close an earlier delimiter): the letter is written as a character reference.
    QTest::newRow("marks inside a word") << QStringList{"P:un¦«b»believ¦able"} << "u&#110;**believ**&#97;ble";
    // 'ab' is italic, 'c' plain, 'd' bold and italic, 'e' bold; both 'c' and 'e' touch a delimiter
    // from outside inside the word, so both become references.
    QTest::newRow("overlapping marks inside a word")
        << QStringList{"P:«i»ab¦c¦«b,i»d¦«b»e"} << "*ab*&#99;***d*&#101;**";
    QTest::newRow("mark around punctuation inside a word") << QStringList{"P:a¦«b»(x)¦b"} << "&#97;**(x)**&#98;";
    // Where marks change with no character between them, the opening delimiter must not join the closing
    // one: "_" after "*", and a letter beside a "~~" that meets "*" as a character reference.
    QTest::newRow("marks changing inside a word") << QStringList{"P:«b»ab¦«i»cd"} << "**ab**_cd_";
    // After an italic written with '*', the bold uses '__', and the 'e' beside its closer becomes
    // a reference.
    QTest::newRow("marks changing inside a word, then none") << QStringList{"P:«i»ab¦«b»cd¦ef"} << "*ab*__cd__&#101;f";
    QTest::newRow("strikethrough meeting bold") << QStringList{"P:«s»a¦«b»(b)"} << "~~&#97;~~**(b)**";
    QTest::newRow("bold meeting strikethrough") << QStringList{"P:«b»(a)¦«s»b"} << "**(a)**~~&#98;~~";
    // An emphasis opening after punctuation inside another could also close it.
    QTest::newRow("bold after punctuation inside italic") << QStringList{"P:«i»(¦«b,i»(a)¦«i»)"} << "*(__(a)__)*";
    // The underscore inside the word is escaped here, although in plain snake_case
    // (escapesWhatMarkdownWouldRead) it is not, and 'y' becomes a reference.
    QTest::newRow("underscore in a word before a mark") << QStringList{"P:«b»x_y¦«b,i»z"} << "**x\\_&#121;_z_**";
    QTest::newRow("mark ending in punctuation before a letter") << QStringList{"P:«i»wow!¦d"} << "*wow!*&#100;";
    QTest::newRow("link") << QStringList{"P:see ¦«l=https://example.com/a»the page"}
                          << "see [the page](https://example.com/a)";
    QTest::newRow("marks inside a link") << QStringList{"P:«l=https://a.example»go ¦«b,l=https://a.example»now"}
                                         << "[go **now**](https://a.example)";
    // The space becomes %20 and the parentheses are backslash-escaped so the destination stays one
    // unit.
    QTest::newRow("link address with space and parentheses")
        << QStringList{"P:«l=https://a.example/x (1)»t"} << "[t](https://a.example/x%20\\(1\\))";
    // An unescaped '!' right before '[' would turn the link into an image.
    QTest::newRow("exclamation mark before a link")
        << QStringList{"P:wow!¦«l=https://a.example»x"} << "wow\\![x](https://a.example)";
    // A backtick inside code gets a fence of two backticks.
    QTest::newRow("code with a backtick") << QStringList{"P:«c»a`b"} << "``a`b``";
    // Code starting with a backtick is padded with a space on each side, which CommonMark strips
    // on reading.
    QTest::newRow("code starting with a backtick") << QStringList{"P:«c»`a"} << "`` `a ``";
    // Inside a code span nothing is escaped.
    QTest::newRow("code keeps its characters") << QStringList{"P:«c»a<b> *c* \\"} << "`a<b> *c* \\`";
    QTest::newRow("mention") << QStringList{"P:hi ¦«@" + ANN + "»@Ann Lee¦ !"} << "hi @{" + ANN + "} !";
    QTest::newRow("bold mention") << QStringList{"P:«b,@" + ANN + "»@Ann Lee"} << "**@{" + ANN + "}**";
    QTest::newRow("emoji") << QStringList{"P:ok 👍🏽 🇫🇷"} << "ok 👍🏽 🇫🇷";
    QTest::newRow("line break") << QStringList{"P:a⏎b"} << "a\\\nb";
    // An empty line inside a paragraph is written as a second hard break.
    QTest::newRow("empty line in the middle") << QStringList{"P:a⏎⏎b"} << "a\\\n\\\nb";
    QTest::newRow("trailing line break dropped") << QStringList{"P:a⏎"} << "a";
    // Trailing breaks and a line holding only a space are all dropped.
    QTest::newRow("trailing line breaks dropped") << QStringList{"P:a⏎ ⏎⏎"} << "a";
    QTest::newRow("spaces at line edges dropped") << QStringList{"P:  a  ⏎  b"} << "a\\\nb";
    QTest::newRow("paragraphs") << QStringList{"P:a", "P:b"} << "a\n\nb";
    QTest::newRow("empty paragraph skipped") << QStringList{"P:a", "P:", "P:b"} << "a\n\nb";
    // The whitespace-only paragraph between quote blocks becomes a bare '>' line, and the empty
    // list block between code blocks disappears, merging them into one fence.
    QTest::newRow("empty block inside a quote or code block")
        << QStringList{"Q:a", "P: ", "Q:b", "C:x", "B:", "C:y"} << "> a\n>\n> b\n\n```\nx\ny\n```";
    QTest::newRow("bulleted list") << QStringList{"B:a", "B:b"} << "- a\n- b";
    QTest::newRow("numbered list") << QStringList{"N:a", "N:b"} << "1. a\n2. b";
    QTest::newRow("numbered list from 3") << QStringList{"N3:a", "N3:b"} << "3. a\n4. b";
    // Continuation lines are indented by the marker's width: 2 for '- ' and 3 for '1. '.
    QTest::newRow("list item with a line break") << QStringList{"B:a⏎b", "N:c⏎d"} << "- a\\\n  b\n\n1. c\\\n   d";
    QTest::newRow("quote") << QStringList{"Q:a⏎b", "Q:c"} << "> a\\\n> b\n>\n> c";
    // The code block's trailing break is written as an empty line before the closing fence.
    QTest::newRow("code block") << QStringList{"C:x = 1⏎  y < *2*⏎"} << "```\nx = 1\n  y < *2*\n\n```";
    // The fence is one backtick longer than the longest backtick run in the content.
    QTest::newRow("code block holding a fence") << QStringList{"C:```"} << "````\n```\n````";
    QTest::newRow("empty code block") << QStringList{"C:"} << "```\n```";
    QTest::newRow("blocks in a row") << QStringList{"P:intro", "B:a", "N:one", "Q:q", "C:c", "P:end"}
                                     << "intro\n\n- a\n\n1. one\n\n> q\n\n```\nc\n```\n\nend";
}

void TestMessageFormat::writesMarksAndBlocks()
{
    QFETCH(QStringList, document);
    QFETCH(QString, markdown);
    QCOMPARE(written(document), markdown);
    // Reading the output and writing it again must give the same text.
    QCOMPARE(written(read(markdown)), markdown);
    // Where no space or line break is dropped on the way, the document comes back as it was.
    if (document.size() == 1 && !document.front().contains(' ') && !document.front().contains(notation::LINE_BREAK)) {
        QTextDocument built;
        notation::build(document, &built);
        QCOMPARE(read(markdown), notation::describe(built));
    }
}

void TestMessageFormat::escapesWhatMarkdownWouldRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("backtick") << "a `b`"
                              << "a \\`b\\`";
    QTest::newRow("asterisk") << "2*3*4"
                              << "2\\*3\\*4";
    QTest::newRow("backslash") << "C:\\dir\\"
                               << "C:\\\\dir\\\\";
    QTest::newRow("tilde") << "~approx~"
                           << "\\~approx\\~";
    QTest::newRow("brackets") << "[not a link](x)"
                              << "\\[not a link\\](x)";
    // An underscore between word characters cannot open emphasis, so it is left alone.
    QTest::newRow("underscore inside a word") << "snake_case_name"
                                              << "snake_case_name";
    QTest::newRow("underscores outside a word") << "_x_ __init__ a_"
                                                << "\\_x\\_ \\_\\_init\\_\\_ a\\_";
    QTest::newRow("angle brackets") << "a<b> <div>"
                                    << "a&lt;b&gt; &lt;div&gt;";
    // '&' is escaped only where an entity name or number follows it.
    QTest::newRow("ampersand before an entity name") << "&amp; &copy; &#38; & and"
                                                     << "&amp;amp; &amp;copy; &amp;#38; & and";
    // A plus followed by a space would be a list marker; a plus with no space after it is left as
    // is.
    QTest::newRow("plus and space at line start") << "+ one"
                                                  << "\\+ one";
    QTest::newRow("plus without space") << "+1 vote"
                                        << "+1 vote";
    QTest::newRow("dash at line start") << "-5 degrees"
                                        << "\\-5 degrees";
    QTest::newRow("dash elsewhere") << "a - b"
                                    << "a - b";
    QTest::newRow("star at line start") << "* star"
                                        << "\\* star";
    // '>' at line start is written as a character reference.
    QTest::newRow("quote marker at line start") << "> quoted"
                                                << "&gt; quoted";
    QTest::newRow("heading marker") << "## Title"
                                    << "\\## Title";
    QTest::newRow("heading marker alone") << "###"
                                          << "\\###";
    // CommonMark headings have at most six hashes, and a hash with no space after it starts no
    // heading.
    QTest::newRow("seven hashes") << "####### x"
                                  << "####### x";
    QTest::newRow("hashtag") << "#general"
                             << "#general";
    // One to nine digits and a dot open an ordered list, so the dot is escaped; with ten digits
    // the text stays unescaped.
    QTest::newRow("number, dot and space") << "2024. A year"
                                           << "2024\\. A year";
    QTest::newRow("number and dot at the end") << "1."
                                               << "1\\.";
    QTest::newRow("number and parenthesis") << "1) first"
                                            << "1\\) first";
    QTest::newRow("number without space") << "3.14 is pi"
                                          << "3.14 is pi";
    QTest::newRow("ten digits") << "1234567890. x"
                                << "1234567890. x";
    // '===' under a line would make a setext heading, and a line after a hard break is escaped
    // like a first line.
    QTest::newRow("line of equals signs") << "title⏎==="
                                          << "title\\\n\\===";
    QTest::newRow("second line starts a list") << "a⏎- b⏎1. c"
                                               << "a\\\n\\- b\\\n1\\. c";
    QTest::newRow("fence at line start") << "```js"
                                         << "\\`\\`\\`js";
    // Braces are not escaped, and '@{not-an-id}' is no valid id, so it stays text.
    QTest::newRow("braces stay") << "@{not-an-id} {x}"
                                 << "@{not-an-id} {x}";
}

void TestMessageFormat::escapesWhatMarkdownWouldRead()
{
    QFETCH(QString, text);
    QFETCH(QString, markdown);
    // The text goes in as a single paragraph.
    QCOMPARE(written({"P:" + text}), markdown);
    // And the renderer's parser reads the text back exactly.
    QCOMPARE(read(markdown), QStringList{"P:" + text});
}

void TestMessageFormat::readsMessages_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("document");

    QTest::newRow("empty") << "" << QStringList{};
    // A single newline is read as a line break, not a soft break.
    QTest::newRow("every newline is a line break") << "a\nb\n\nc" << QStringList{"P:a⏎b", "P:c"};
    // A backslash or two trailing spaces before a newline are line breaks too.
    QTest::newRow("backslash and two-space breaks") << "a\\\nb  \nc" << QStringList{"P:a⏎b⏎c"};
    QTest::newRow("marks") << "**a** *b* _c_ ~~d~~ `e` __f__"
                           << QStringList{"P:«b»a¦ ¦«i»b¦ ¦«i»c¦ ¦«s»d¦ ¦«c»e¦ ¦«b»f"};
    QTest::newRow("link") << "[go *now*](https://a.example)"
                          << QStringList{"P:«l=https://a.example»go ¦«i,l=https://a.example»now"};
    // An image becomes a link holding its alt text.
    QTest::newRow("image becomes a link")
        << "![cat](https://a.example/c.png)" << QStringList{"P:«l=https://a.example/c.png»cat"};
    QTest::newRow("entities") << "&lt;b&gt; &amp; &copy;" << QStringList{"P:<b> & ©"};
    // Inline HTML stays literal text, tags included.
    QTest::newRow("inline html stays text") << "a <b>x</b>" << QStringList{"P:a <b>x</b>"};
    QTest::newRow("inline html over two lines") << "a <b\nc> d" << QStringList{"P:a <b⏎c> d"};
    // The writer leaves control characters out; read, they would keep apart marks that then meet.
    QTest::newRow("control characters dropped")
        << "**ab**\u0001*cd* e\u001ff\tg" << QStringList{"P:«b»ab¦«i»cd¦ ef\tg"};
    // An HTML block becomes a paragraph with its lines joined by line breaks.
    QTest::newRow("html block stays text") << "<div>\nx\n</div>" << QStringList{"P:<div>⏎x⏎</div>"};
    QTest::newRow("mention with braces") << "hi @{" + ANN + "}!" << QStringList{"P:hi ¦«@" + ANN + "»@Ann Lee¦!"};
    QTest::newRow("mention without braces") << "@" + BEN + " ok" << QStringList{"P:«@" + BEN + "»@Ben¦ ok"};
    // An upper-case id is matched and stored in lower case.
    QTest::newRow("upper-case id") << "@{" + ANN.toUpper() + "}" << QStringList{"P:«@" + ANN + "»@Ann Lee"};
    QTest::newRow("mention in bold") << "**@{" + ANN + "}**" << QStringList{"P:«b,@" + ANN + "»@Ann Lee"};
    QTest::newRow("unknown person stays text") << "@{" + STRANGER + "}" << QStringList{"P:@{" + STRANGER + "}"};
    QTest::newRow("unpaired brace stays text") << "@{" + ANN << QStringList{"P:@{" + ANN};
    QTest::newRow("mention in code stays text") << "`@{" + ANN + "}`" << QStringList{"P:«c»@{" + ANN + "}"};
    QTest::newRow("mention in a code block stays text") << "```\n@" + ANN + "\n```" << QStringList{"C:@" + ANN};
    QTest::newRow("lists") << "- a\n- b\n\n1. c\n2. d" << QStringList{"B:a", "B:b", "N:c", "N:d"};
    QTest::newRow("numbered list from 7") << "7. a\n8. b" << QStringList{"N7:a", "N7:b"};
    // The paragraphs of one loose item join with a line break.
    QTest::newRow("loose list item paragraphs join") << "- a\n\n  b\n- c" << QStringList{"B:a⏎b", "B:c"};
    QTest::newRow("quote") << "> a\n> b\n>\n> c" << QStringList{"Q:a⏎b", "Q:c"};
    // The info string 'js' is dropped, and the empty last line stays as a trailing break.
    QTest::newRow("code block") << "```js\nx < 1\n\n```" << QStringList{"C:x < 1⏎"};
    QTest::newRow("heading becomes a paragraph") << "# Title\ntext" << QStringList{"P:Title", "P:text"};
    // A thematic break becomes a paragraph holding '---'.
    QTest::newRow("rule stays as text") << "a\n\n***\n\nb" << QStringList{"P:a", "P:---", "P:b"};
    QTest::newRow("escapes") << "\\*a\\* \\_b\\_ \\\\" << QStringList{"P:*a* _b_ \\"};
}

void TestMessageFormat::readsMessages()
{
    QFETCH(QString, markdown);
    QFETCH(QStringList, document);
    QCOMPARE(read(markdown), document);
}

void TestMessageFormat::readingReplacesContentWithoutUndo()
{
    QTextDocument document;
    // Typing through a temporary cursor creates undo history to check against.
    QTextCursor(&document).insertText(QStringLiteral("old"));
    QVERIFY(document.isUndoAvailable());
    // Replaces 'old' entirely, and afterwards no undo step can bring it back.
    readMessage(QStringLiteral("**new**"), &document, {});
    QCOMPARE(notation::describe(document), QStringList{"P:«b»new"});
    QVERIFY(!document.isUndoAvailable());
    // The undo stack is cleared, but undo stays enabled for later edits.
    QVERIFY(document.isUndoRedoEnabled());
}

namespace {

// Control characters are not text: the writer leaves them out, and the reader drops them.
const QStringList CONTROL_CHARACTERS{QStringLiteral("\u0001"), QStringLiteral("\u001e"), QStringLiteral("\u007f"),
                                     QStringLiteral("\u0085")};

// Random documents built from words: each word has its own marks, link or chip; a space between two
// words carries only what both words carry (marks never begin or end on a space, see the writer).
class DocumentGenerator
{
public:
    // The same seed always yields the same documents.
    explicit DocumentGenerator(quint32 seed)
        : m_random(seed)
    {
    }

    // Builds 1 to 5 blocks, with paragraphs twice as likely as each other kind (two of six
    // entries).
    QStringList document()
    {
        QStringList blocks;
        QString previous;
        const int count = 1 + int(m_random.bounded(5));
        for (int i = 0; i < count; ++i) {
            static const QStringList KINDS{"P", "P", "B", "N", "Q", "C"};
            QString kind = KINDS[m_random.bounded(KINDS.size())];
            // Two lists of one kind in a row are one list, and two code blocks one code block.
            if ((kind == "B" || kind == "N" || kind == "C") && previous == kind)
                kind = "P";
            // Lists get 1 to 3 items; every other kind gets one block.
            const int items = kind == "B" || kind == "N" ? 1 + int(m_random.bounded(3)) : 1;
            for (int k = 0; k < items; ++k)
                blocks << kind + ":" + (kind == "C" ? codeText() : text());
            previous = kind;
        }
        return blocks;
    }

private:
    struct Word
    {
        QString text;
        QStringList flags;
        QString link;
        QString mention;
    };

    // bounded(size) gives 0..size-1, so the list must not be empty.
    QString pick(const QStringList &list) { return list[m_random.bounded(list.size())]; }

    // Picks 1 to 3 lines, among them a fence, an empty line and a list marker, all of which must
    // stay inside the block.
    QString codeText()
    {
        QStringList lines;
        const int count = 1 + int(m_random.bounded(3));
        for (int i = 0; i < count; ++i)
            lines << pick({"x = 1;", "if (a < b) {", "  return *p;", "```", "", "`tick`", "\\n \\\\", "- not a list"});
        return lines.join(notation::LINE_BREAK);
    }

    Word word()
    {
        static const QStringList WORDS{"plain", "x_y",   "*", "_",    "`",  "~",      "[",   "]",  "\\",
                                       "<tag>", "&amp;", "&", "#",    "1.", "2)",     "-",   "+",  "!",
                                       "@",     "(a)",   "é", "😀",    "=",  "a__b__", "**",  "~~", "{x}",
                                       "www",   "end.",  "ß", "1234", "a_", "_b",     "`x`", ">",  "#tag"};
        Word w;
        // 1 in 10 words is a mention chip; the rest come from WORDS.
        const int kind = int(m_random.bounded(10));
        if (kind == 0) {
            w.mention = m_random.bounded(2) ? ANN : BEN;
            w.text = w.mention == ANN ? QStringLiteral("@Ann Lee") : QStringLiteral("@Ben");
        } else {
            w.text = pick(WORDS);
        }
        // Each mark is added independently, with a chance of 1 in 5.
        for (const char *flag : {"b", "i", "s", "c"})
            if (m_random.bounded(5) == 0)
                w.flags << QString::fromLatin1(flag);
        // A chip never carries code, and only words that are not chips can get a link (1 in 6).
        if (!w.mention.isEmpty())
            w.flags.removeAll(QStringLiteral("c"));
        else if (m_random.bounded(6) == 0)
            w.link = m_random.bounded(2) ? QStringLiteral("https://a.example/x?q=1&y")
                                         : QStringLiteral("mailto:b@c.example");
        return w;
    }

    // Writes a run as «flags,l=link,@id» followed by its text; with no flags the text stands
    // alone.
    static QString run(const QString &text, QStringList flags, const QString &link, const QString &mention)
    {
        if (!link.isEmpty())
            flags << "l=" + link;
        if (!mention.isEmpty())
            flags << "@" + mention;
        return (flags.isEmpty() ? QString() : "«" + flags.join(',') + "»") + text;
    }

    // A line holds 1 to 6 words.
    QString line()
    {
        QStringList runs;
        Word previous;
        const int count = 1 + int(m_random.bounded(6));
        for (int i = 0; i < count; ++i) {
            const Word w = word();
            // A word after the first is glued to the previous one in 1 of 4 cases, and half of
            // those get a control character between them.
            if (i > 0 && m_random.bounded(4) == 0) {
                // Glued to the word before, so marks change inside a word; a control character there is
                // not written, and the delimiters on either side of it meet.
                if (m_random.bounded(2) == 0)
                    runs << pick(CONTROL_CHARACTERS);
            } else if (i > 0) {
                // The space carries each mark that both words share with a chance of 3 in 4, and
                // never a mark only one of them has.
                QStringList shared;
                for (const QString &flag : previous.flags)
                    if (w.flags.contains(flag) && m_random.bounded(4) != 0)
                        shared << flag;
                // The link is kept on the space only when both words share the same link, with a
                // chance of 3 in 4.
                const bool sameLink = !previous.link.isEmpty() && previous.link == w.link && m_random.bounded(4) != 0;
                runs << run(QStringLiteral(" "), shared, sameLink ? w.link : QString(), {});
            }
            runs << run(w.text, w.flags, w.link, w.mention);
            previous = w;
        }
        return runs.join(notation::RUN_SEPARATOR);
    }

    QString text()
    {
        QStringList lines;
        const int count = 1 + int(m_random.bounded(3));
        for (int i = 0; i < count; ++i)
            lines << (i > 0 && m_random.bounded(8) == 0 ? QString() : line());
        // The last line is never empty, because the writer drops trailing line breaks and the
        // round trip would then differ.
        if (lines.last().isEmpty())
            lines.last() = line();
        // A line break is a run of its own, without marks (the writer closes every mark at a line's end).
        return lines.join(QString(notation::RUN_SEPARATOR) + notation::LINE_BREAK + notation::RUN_SEPARATOR);
    }

    // The one generator all choices draw from, so a seed reproduces the whole sequence.
    QRandomGenerator m_random;
};

// The notation of a document with the marks and links of its spaces left out. Where marks overlap (bold
// over "a b", italic over "b c"), the writer has to close one early and a space there can lose a mark,
// which nobody sees; the letters keep all of theirs.
QStringList withoutSpaceMarks(QTextDocument &document)
{
    QTextCursor cursor(&document);
    // Scanned once, and then each space is cleared on its own one-character selection.
    const QString text = document.toPlainText();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(' '))
            continue;
        cursor.setPosition(int(i));
        cursor.setPosition(int(i + 1), QTextCursor::KeepAnchor);
        // Spaces inside a chip keep their format, since clearing one would split the chip.
        if (mentionUserIdOf(cursor.charFormat()).isEmpty())
            cursor.setCharFormat(QTextCharFormat());
    }
    return notation::describe(document);
}

// Shapes the expected side like the read side: control characters removed and space marks cleared.
QStringList canonical(const QStringList &blocks)
{
    QStringList withoutControls;
    for (QString block : blocks) {
        // The writer leaves control characters out, so they are removed from the notation before
        // it is built.
        for (const QString &control : CONTROL_CHARACTERS)
            block.remove(control);
        withoutControls << block;
    }
    QTextDocument document;
    notation::build(withoutControls, &document);
    return withoutSpaceMarks(document);
}

} // namespace

void TestMessageFormat::roundTripsRandomDocuments()
{
    // toUInt gives 0 for text that is not a number, so a bad value still runs with seed 0.
    const quint32 seed = qEnvironmentVariableIsSet("VANTU_TEST_SEED") ? qEnvironmentVariable("VANTU_TEST_SEED").toUInt()
                                                                      : QRandomGenerator::global()->generate();
    // Printed so a failing run can be repeated with the same seed.
    qInfo("round-trip seed: %u (set VANTU_TEST_SEED to repeat)", seed);
    DocumentGenerator generator(seed);
    // Checks 600 generated documents per run.
    for (int i = 0; i < 600; ++i) {
        const QStringList original = generator.document();
        const QString text = written(original);
        QTextDocument document;
        readMessage(text, &document, LABELS);
        // Both sides have their space marks cleared so they can be compared.
        const QStringList back = withoutSpaceMarks(document);
        const QStringList expected = canonical(original);
        if (back != expected) {
            qWarning().noquote() << "document" << i << "written:\n" << text;
            // value(b) gives an empty string past a list's end, so blocks missing on one side are
            // printed too.
            for (qsizetype b = 0; b < std::max(back.size(), expected.size()); ++b)
                if (back.value(b) != expected.value(b))
                    qWarning().noquote() << "block" << b << "\nread:    " << back.value(b)
                                         << "\nexpected:" << expected.value(b);
            // Reached only after a mismatch, so it fails and stops the test with the details
            // above.
            QCOMPARE(back, expected);
        }
        QTextDocument again;
        readMessage(text, &again, LABELS);
        // Reading the written text and writing it again must reproduce it exactly.
        QCOMPARE(writeMessage(again), text);
    }
}

QTEST_MAIN(TestMessageFormat)
#include "tst_message_format.moc"
