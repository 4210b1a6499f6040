// The rich-text editor's operations on its document: marks, block kinds, links, mention chips kept
// whole, typing shortcuts and paste.

#include "DocumentNotation.h"
#include "compose/EditorCommands.h"
#include "compose/MentionChips.h"
#include "compose/MessageFormat.h"

#include <QTest>

using namespace vantu::compose;

namespace {

const QString ANN = QStringLiteral("0b9e3c1a-52f4-4c1e-9d77-2a6f1d0c8e31");

// Returns a cursor with its anchor at start and its position at end, so end below start gives a
// backward selection and start equal to end gives a bare caret.
QTextCursor select(QTextDocument &document, int start, int end)
{
    QTextCursor cursor(&document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor;
}

// A caret with no selection, so the commands act on the cursor's typing format or on the block
// there instead of on a range.
QTextCursor caret(QTextDocument &document, int position)
{
    return select(document, position, position);
}

// Types text the way the editor does: each character with the typing format (or, right after a
// shortcut, the format the shortcut left on the cursor), then the shortcuts.
void type(QTextCursor &cursor, const QString &text)
{
    // Holds a format only for the one character after a shortcut has fired, and is reset after
    // each insert so later characters go back to typingFormat.
    std::optional<QTextCharFormat> afterShortcut;
    for (const QChar ch : text) {
        // The argument of value_or is evaluated before the call, so typingFormat(cursor) runs even
        // when a saved format exists; only its result goes unused.
        cursor.insertText(QString(ch), afterShortcut.value_or(typingFormat(cursor)));
        afterShortcut.reset();
        // Runs after every single character, so a shortcut sees the text that includes the
        // character completing it, such as the closing '*' of '**b**' or the space after '-'.
        if (applyTypingShortcut(cursor))
            afterShortcut = cursor.charFormat();
    }
}

// Types a script: "⏎" is Shift+Enter, "←" moves the caret one character left, anything else is typed.
void play(QTextCursor &cursor, const QString &script)
{
    // Iterates by QChar, so each script marker must be one UTF-16 unit; every other character goes
    // through type, and shortcuts still fire one character at a time.
    for (const QChar ch : script) {
        if (ch == QChar(u'⏎'))
            insertLineBreak(cursor);
        else if (ch == QChar(u'←'))
            cursor.movePosition(QTextCursor::PreviousCharacter);
        else
            type(cursor, QString(ch));
    }
}

} // namespace

// Each private slot is a QTest test function; a slot named X_data fills the table that X reads
// with QFETCH, and X runs once per row.
class TestEditorCommands : public QObject
{
    Q_OBJECT

private slots:
    void togglesMarksOnTheSelection();
    void togglesTheTypingFormatWithoutSelection();
    void setsAndTogglesBlockKinds();
    void setsReplacesAndRemovesLinks();
    void normalisesLinkAddresses_data();
    void normalisesLinkAddresses();
    void typingAfterALinkDoesNotExtendIt();
    void insertsMentionChips();
    void keepsMentionChipsWhole_data();
    void keepsMentionChipsWhole();
    void appliesTypingShortcuts_data();
    void appliesTypingShortcuts();
    void undoingAShortcutLeavesTheTypedText();
    void shiftEnterStartsLinesLikeTheFirst_data();
    void shiftEnterStartsLinesLikeTheFirst();
    void backspaceAtABlockStartMakesAParagraph();
    void pastesPlainTextLiterally();
    void pastesRichTextKeepingSupportedFormats();
};

void TestEditorCommands::togglesMarksOnTheSelection()
{
    QTextDocument document;
    // The text is 'one two', seven characters: 'one' is bold and ' two' is plain, so 0..7 selects
    // everything.
    notation::build({"P:«b»one¦ two"}, &document);
    QTextCursor all = select(document, 0, 7);
    // A selection that is only partly bold reports no marks, so activeMarks names a mark only when
    // the whole selection carries it.
    QCOMPARE(activeMarks(all), Marks());
    toggleMark(all, Mark::Bold); // partly bold: all of it becomes bold
    QCOMPARE(notation::describe(document), QStringList{"P:«b»one two"});
    QCOMPARE(activeMarks(all), Marks(Mark::Bold));
    toggleMark(all, Mark::Bold);
    QCOMPARE(notation::describe(document), QStringList{"P:one two"});

    // 'hi ' takes positions 0..3 and the four-character chip 3..7, so 0..7 covers both.
    notation::build({"P:hi ¦«@" + ANN + "»@Ann"}, &document);
    QTextCursor both = select(document, 0, 7);
    toggleMark(both, Mark::Code); // a chip never becomes code
    // Only 'hi ' gains the code mark; the chip run keeps its own format.
    QCOMPARE(notation::describe(document), QStringList{"P:«c»hi ¦«@" + ANN + "»@Ann"});
}

void TestEditorCommands::togglesTheTypingFormatWithoutSelection()
{
    QTextDocument document;
    notation::build({"P:«i»it"}, &document);
    // Position 2 is the end of the italic 'it', so the caret reports the italic that typing there
    // would use.
    QTextCursor cursor = caret(document, 2);
    QCOMPARE(activeMarks(cursor), Marks(Mark::Italic));
    // With no selection, toggleMark changes only the cursor's format; the text is unchanged until
    // insertText uses that format, which gives an 'x' that is both bold and italic.
    toggleMark(cursor, Mark::Bold);
    cursor.insertText(QStringLiteral("x"));
    QCOMPARE(notation::describe(document), QStringList{"P:«i»it¦«b,i»x"});
}

void TestEditorCommands::setsAndTogglesBlockKinds()
{
    QTextDocument document;
    // The positions are a=0, a block separator at 1, b=2, a separator at 3 and c=4, so 0..3 spans
    // the first two blocks.
    notation::build({"P:a", "P:«c»b", "P:c"}, &document);
    QTextCursor firstTwo = select(document, 0, 3);
    setBlockKind(firstTwo, BlockKind::BulletList);
    QCOMPARE(notation::describe(document), (QStringList{"B:a", "B:«c»b", "P:c"}));
    // A list followed by a paragraph is written with a blank line between them, and the code mark
    // in an item becomes backticks.
    QCOMPARE(writeMessage(document), QStringLiteral("- a\n- `b`\n\nc"));

    // Position 4 is the start of block 'c'.
    QTextCursor last = caret(document, 4);
    toggleBlockKind(last, BlockKind::BulletList); // joins the list before it
    QCOMPARE(writeMessage(document), QStringLiteral("- a\n- `b`\n- c"));
    toggleBlockKind(last, BlockKind::BulletList);
    // Toggling a kind the block already has returns it to Paragraph.
    QCOMPARE(blockKindAt(last), BlockKind::Paragraph);

    // firstTwo still spans 0..3, because changing block kinds never changed the text; both lines
    // share one fence and b loses its backticks inside the code block.
    setBlockKind(firstTwo, BlockKind::CodeBlock);
    QCOMPARE(writeMessage(document), QStringLiteral("```\na\nb\n```\n\nc"));
    setBlockKind(firstTwo, BlockKind::Quote); // leaving a code block leaves no inline code behind
    QCOMPARE(notation::describe(document), (QStringList{"Q:a", "Q:b", "P:c"}));
    setBlockKind(firstTwo, BlockKind::NumberedList);
    // The numbered list counts up from 1 for each item.
    QCOMPARE(writeMessage(document), QStringLiteral("1. a\n2. b\n\nc"));

    // Text typed into a new, empty code block is shown as code, and after it leaves, as text again.
    QTextDocument editor;
    // An empty document, so the fence shortcut fires at the very start of the first block.
    QTextCursor typing(&editor);
    // The fence shortcut turns the block into a code block, and the 'x' typed after it carries the
    // Code mark.
    type(typing, QStringLiteral("```x"));
    QVERIFY(marksOf(typing.charFormat()).testFlag(Mark::Code));
    // The first break stays inside the code block, while the third leaves it, matching the row
    // 'two empty lines end code'; y lands in a plain paragraph and the empty lines are gone.
    play(typing, QStringLiteral("⏎⏎⏎y"));
    QCOMPARE(notation::describe(editor), (QStringList{"C:x", "P:y"}));
}

void TestEditorCommands::setsReplacesAndRemovesLinks()
{
    QTextDocument document;
    // The text is 16 characters long: 'see ' is 0..4, 'the docs' is 4..12 and ' now' is 12..16.
    notation::build({"P:see the docs now"}, &document);
    QTextCursor words = select(document, 4, 12);
    applyLink(words, QStringLiteral("  docs.example/start "));
    QCOMPARE(notation::describe(document), QStringList{"P:see ¦«l=https://docs.example/start»the docs¦ now"});

    // Position 6 lies inside 'the', so the link there applies to the whole linked run.
    QTextCursor inside = caret(document, 6);
    QCOMPARE(linkAt(inside), QStringLiteral("https://docs.example/start"));
    applyLink(inside, QStringLiteral("https://docs.example/v2")); // the whole link changes
    QCOMPARE(notation::describe(document), QStringList{"P:see ¦«l=https://docs.example/v2»the docs¦ now"});

    applyLink(inside, QStringLiteral("  ")); // empty: the whole link goes
    QCOMPARE(notation::describe(document), QStringList{"P:see the docs now"});

    // Position 16 is the end of the text; with no selection and no link there, the address itself
    // is inserted as linked text.
    QTextCursor end = caret(document, 16);
    applyLink(end, QStringLiteral("https://a.example"));
    QCOMPARE(notation::describe(document), QStringList{"P:see the docs now¦«l=https://a.example»https://a.example"});
}

void TestEditorCommands::normalisesLinkAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::newRow("web address with scheme") << "https://a.example/x"
                                             << "https://a.example/x";
    QTest::newRow("without scheme") << "a.example/x"
                                    << "https://a.example/x";
    QTest::newRow("host and port") << "localhost:8080/x"
                                   << "https://localhost:8080/x";
    // A bare address containing '@' and no scheme becomes a mailto: address.
    QTest::newRow("e-mail") << "ann@a.example"
                            << "mailto:ann@a.example";
    QTest::newRow("other scheme stays") << "mailto:ann@a.example"
                                        << "mailto:ann@a.example";
    // Whitespace alone gives an empty address, which applyLink treats as removal.
    QTest::newRow("blank") << "   "
                           << "";
}

void TestEditorCommands::normalisesLinkAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QCOMPARE(normaliseLinkAddress(typed), address);
}

void TestEditorCommands::typingAfterALinkDoesNotExtendIt()
{
    QTextDocument document;
    notation::build({"P:«l=https://a.example»link"}, &document);
    QTextCursor end = caret(document, 4);
    // At the link's end, position 4, the typed '!' comes out as a separate plain run.
    end.insertText(QStringLiteral("!"), typingFormat(end));
    QTextCursor inside = caret(document, 2);
    // Inside the link, at position 2, the typed '-' joins the link.
    inside.insertText(QStringLiteral("-"), typingFormat(inside));
    QCOMPARE(notation::describe(document), QStringList{"P:«l=https://a.example»li-nk¦!"});
}

void TestEditorCommands::insertsMentionChips()
{
    QTextDocument document;
    // The text is 'hi @an': '@' is at 3 and the text ends at 6.
    notation::build({"P:«b»hi @an"}, &document);
    QTextCursor query = select(document, 3, 6); // the "@an" typed so far
    insertMention(query, ANN, QStringLiteral("Ann Lee"));
    // The query is replaced by a bold chip followed by a bold space; the writer drops that
    // trailing space at the line's end.
    QCOMPARE(notation::describe(document), QStringList{"P:«b»hi ¦«b,@" + ANN + "»@Ann Lee¦«b» "});
    QCOMPARE(writeMessage(document), "**hi @{" + ANN + "}**");
    // Two chips side by side stay two chips.
    insertMention(query, ANN, QStringLiteral("Ann Lee"));
    QCOMPARE(writeMessage(document), "**hi @{" + ANN + "} @{" + ANN + "}**");
}

void TestEditorCommands::keepsMentionChipsWhole_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("markdown");
    // The document: "a " + chip "@Ann" (positions 2..6) + " b".
    QTest::newRow("backspace at its end removes it") << 5 << 1 << ""
                                                     << "a  b";
    // Removing 0..4 takes 'a ' and half of the chip, so all of the chip goes; the remaining
    // leading space is dropped at the line edge.
    QTest::newRow("a selection cutting into it removes it") << 0 << 4 << ""
                                                            << "b";
    QTest::newRow("typed right after it is plain") << 6 << 0 << "x"
                                                   << "a @{" + ANN + "}x b";
    QTest::newRow("typed right before it is plain") << 2 << 0 << "x"
                                                    << "a x@{" + ANN + "} b";
    // Position 4 is inside the chip, which spans 2..6, and the 'x' ends up at 6, after it.
    QTest::newRow("typed inside it moves after it") << 4 << 0 << "x"
                                                    << "a @{" + ANN + "}x b";
    // With nothing removed and nothing inserted, the test takes its bold branch over 3..5; the
    // chip stays whole, and the expected text holds no bold delimiters.
    QTest::newRow("bold on part of it keeps it") << 3 << 0 << ""
                                                 << "a @{" + ANN + "} b";
}

void TestEditorCommands::keepsMentionChipsWhole()
{
    QFETCH(int, start);
    QFETCH(int, removed);
    QFETCH(QString, inserted);
    QFETCH(QString, markdown);
    QTextDocument document;
    notation::build({"P:a ¦«@" + ANN + "»@Ann¦ b"}, &document);
    // Must exist before the edit so that it is present while the edit happens; it lives until the
    // written text has been checked.
    MentionChipGuard guard(&document);
    // Inside positions yield the chip's range 2..6, while position 2, its start edge, does not
    // count as inside.
    QCOMPARE(mentionChipAt(document, 4), (TextRange{2, 6}));
    QCOMPARE(mentionChipAt(document, 2), std::nullopt);

    // With removed at 0 this is a caret at start.
    QTextCursor edit = select(document, start, start + removed);
    if (removed > 0) {
        edit.removeSelectedText();
    } else if (!inserted.isEmpty()) {
        // What the editor does: the typed character takes the format of the one before it.
        edit.insertText(inserted, edit.charFormat());
    } else {
        // Applies bold to two characters from start; for the bold row that is 3..5, inside the
        // chip.
        QTextCursor part = select(document, start, start + 2);
        toggleMark(part, Mark::Bold);
    }
    QCOMPARE(writeMessage(document), markdown);
}

void TestEditorCommands::appliesTypingShortcuts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("document");
    QTest::newRow("dash") << "- item" << QStringList{"B:item"};
    QTest::newRow("star") << "* item" << QStringList{"B:item"};
    QTest::newRow("plus") << "+ item" << QStringList{"B:item"};
    QTest::newRow("number") << "1. item" << QStringList{"N:item"};
    // A start number other than 1 is kept as N4.
    QTest::newRow("number 4") << "4. item" << QStringList{"N4:item"};
    QTest::newRow("quote") << "> said" << QStringList{"Q:said"};
    QTest::newRow("code block") << "```x = 1" << QStringList{"C:x = 1"};
    // Block shortcuts fire only at the start of a line.
    QTest::newRow("dash later in the line") << "a - b" << QStringList{"P:a - b"};
    QTest::newRow("bold") << "say **loud** now" << QStringList{"P:say ¦«b»loud¦ now"};
    QTest::newRow("bold underscores") << "__loud__" << QStringList{"P:«b»loud"};
    QTest::newRow("italic") << "an *aside*" << QStringList{"P:an ¦«i»aside"};
    QTest::newRow("italic underscores") << "_aside_" << QStringList{"P:«i»aside"};
    QTest::newRow("strikethrough") << "~~gone~~" << QStringList{"P:«s»gone"};
    QTest::newRow("code") << "run `make` now" << QStringList{"P:run ¦«c»make¦ now"};
    // A '_' or '*' with letters or digits on both sides opens no emphasis.
    QTest::newRow("inside a word stays") << "snake_case_name 2*3*4" << QStringList{"P:snake_case_name 2*3*4"};
    // An opening '**' followed by a space does not count as a delimiter.
    QTest::newRow("space inside the delimiters stays") << "a ** b**" << QStringList{"P:a ** b**"};
    QTest::newRow("web address") << "see www.a.example/x. ok"
                                 << QStringList{"P:see ¦«l=https://www.a.example/x»www.a.example/x¦. ok"};
    // The link is applied once a space follows the address; that space stays unlinked.
    QTest::newRow("e-mail address") << "ann@a.example " << QStringList{"P:«l=mailto:ann@a.example»ann@a.example¦ "};
    // Inside a code block, '**' pairs stay literal.
    QTest::newRow("no shortcuts in code blocks") << "```**x** " << QStringList{"C:**x** "};
}

void TestEditorCommands::appliesTypingShortcuts()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, document);
    QTextDocument editor;
    QTextCursor cursor(&editor);
    // type applies shortcuts one character at a time, just as typing does.
    type(cursor, typed);
    QCOMPARE(notation::describe(editor), document);
}

void TestEditorCommands::undoingAShortcutLeavesTheTypedText()
{
    QTextDocument editor;
    QTextCursor cursor(&editor);
    type(cursor, QStringLiteral("**b**"));
    QCOMPARE(notation::describe(editor), QStringList{"P:«b»b"});
    // One undo takes back only the shortcut's change, so the shortcut is its own undo step after
    // the characters typed.
    editor.undo();
    QCOMPARE(notation::describe(editor), QStringList{"P:**b**"});

    // A list started on a later line: undo brings back the line as typed, line break included.
    QTextDocument lines;
    QTextCursor caret(&lines);
    // 'a', a line break, then '- ': the list shortcut splits that line off into a new list block.
    play(caret, QStringLiteral("a⏎- "));
    QCOMPARE(notation::describe(lines), (QStringList{"P:a", "B:"}));
    // Undoing restores the line break inside the one paragraph, not a separate block.
    lines.undo();
    QCOMPARE(notation::describe(lines), QStringList{"P:a⏎- "});
}

void TestEditorCommands::shiftEnterStartsLinesLikeTheFirst_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<QString>("markdown");
    // In a paragraph a break keeps one block, written as a backslash followed by a newline.
    QTest::newRow("paragraph: a line break") << "a⏎b" << QStringList{"P:a⏎b"} << "a\\\nb";
    QTest::newRow("bulleted list on line 2")
        << "intro⏎- one⏎two" << QStringList{"P:intro", "B:one", "B:two"} << "intro\n\n- one\n- two";
    QTest::newRow("numbered list on line 2")
        << "intro⏎3. one⏎two" << QStringList{"P:intro", "N3:one", "N3:two"} << "intro\n\n3. one\n4. two";
    // Quote lines after a break stay in one quote block, joined by a line break.
    QTest::newRow("quote on line 2") << "intro⏎> said⏎more" << QStringList{"P:intro", "Q:said⏎more"}
                                     << "intro\n\n> said\\\n> more";
    QTest::newRow("code block on line 2")
        << "intro⏎```x = 1⏎y" << QStringList{"P:intro", "C:x = 1⏎y"} << "intro\n\n```\nx = 1\ny\n```";
    QTest::newRow("list on line 3") << "a⏎b⏎- c" << QStringList{"P:a⏎b", "B:c"} << "a\\\nb\n\n- c";
    // 'ab' is typed, the caret moves back before 'b', and the break splits the item into two
    // items.
    QTest::newRow("new item in the middle of one") << "- ab←⏎" << QStringList{"B:a", "B:b"} << "- a\n- b";
    QTest::newRow("empty item ends the list") << "- a⏎⏎b" << QStringList{"B:a", "P:b"} << "- a\n\nb";
    QTest::newRow("after a list, a quote") << "- a⏎⏎> q" << QStringList{"B:a", "Q:q"} << "- a\n\n> q";
    QTest::newRow("empty quoted line ends the quote") << "> a⏎⏎b" << QStringList{"Q:a", "P:b"} << "> a\n\nb";
    QTest::newRow("empty lines in code") << "```a⏎⏎b" << QStringList{"C:a⏎⏎b"} << "```\na\n\nb\n```";
    QTest::newRow("two empty lines end code") << "```a⏎⏎⏎b" << QStringList{"C:a", "P:b"} << "```\na\n```\n\nb";
    QTest::newRow("dash inside line 2 stays text") << "a⏎b - c" << QStringList{"P:a⏎b - c"} << "a\\\nb - c";
    // '-5' with no space is no list; the writer escapes a dash at line start.
    QTest::newRow("dash without space on line 2") << "a⏎-5" << QStringList{"P:a⏎-5"} << "a\\\n\\-5";
    // Inline shortcuts still work after a break; the run separator marks where the format changes.
    QTest::newRow("marks on line 2") << "a⏎**b**" << QStringList{"P:a⏎¦«b»b"} << "a\\\n**b**";
}

void TestEditorCommands::shiftEnterStartsLinesLikeTheFirst()
{
    QFETCH(QString, script);
    QFETCH(QStringList, document);
    QFETCH(QString, markdown);
    QTextDocument editor;
    QTextCursor cursor(&editor);
    // Replays the script through the same shortcut path the editor uses.
    play(cursor, script);
    QCOMPARE(notation::describe(editor), document);
    QCOMPARE(writeMessage(editor), markdown);
    // What is sent reads back as the same document.
    QTextDocument sent;
    // Empty labels are enough here, because no row holds a mention.
    readMessage(markdown, &sent, {});
    QCOMPARE(notation::describe(sent), document);
}

void TestEditorCommands::backspaceAtABlockStartMakesAParagraph()
{
    QTextDocument document;
    // The text is a=0, a separator at 1, b=2, and the end of b at 3.
    notation::build({"B:a", "Q:b"}, &document);
    QTextCursor middle = caret(document, 3);
    // Position 3 is the end of 'b', not a block start, so nothing changes and false is returned.
    QVERIFY(!resetBlockAtStart(middle));
    QTextCursor quoteStart = caret(document, 2);
    // At the start of the quote, the block becomes a paragraph; the list block before it is
    // untouched.
    QVERIFY(resetBlockAtStart(quoteStart));
    QCOMPARE(notation::describe(document), (QStringList{"B:a", "P:b"}));
    QTextCursor paragraphStart = caret(document, 2);
    // A block that is already a paragraph is not reset, so false is returned.
    QVERIFY(!resetBlockAtStart(paragraphStart));
}

void TestEditorCommands::pastesPlainTextLiterally()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // CRLF becomes a single line break and the control character is dropped, the space after it
    // kept; the URL becomes a link, while '**' and '-' stay literal.
    pastePlainText(cursor, QStringLiteral("**not bold**\r\n- not a list\u0007 https://a.example/x"));
    QCOMPARE(notation::describe(document),
             QStringList{"P:**not bold**⏎- not a list ¦«l=https://a.example/x»https://a.example/x"});
    // Written out, the literal asterisks and the dash at the start of a line are escaped so that
    // they read back as text.
    QCOMPARE(writeMessage(document),
             QStringLiteral("\\*\\*not bold\\*\\*\\\n\\- not a list [https://a.example/x](https://a.example/x)"));
}

void TestEditorCommands::pastesRichTextKeepingSupportedFormats()
{
    QTextDocument document;
    notation::build({"P:ab"}, &document);
    // Pastes between 'a' and 'b', at position 1.
    QTextCursor middle = caret(document, 1);
    pasteHtml(middle, QStringLiteral("<b>bold</b> <u>under</u> <span style=\"color:red\">red</span> "
                                     "<a href=\"https://a.example\">link</a> <code>x</code>"));
    // Bold, links and code survive, but underline and colour do not, so 'under' and 'red' are
    // plain; the pasted runs sit between 'a' and 'b'.
    QCOMPARE(notation::describe(document), QStringList{"P:a¦«b»bold¦ under red ¦«l=https://a.example»link¦ ¦«c»x¦b"});

    QTextDocument blocks;
    QTextCursor start(&blocks);
    pasteHtml(start, QStringLiteral("<p>intro</p><ul><li>one</li><li><i>two</i></li></ul><blockquote>q</blockquote>"
                                    "<pre>a &lt; b</pre><h1>Title</h1><img src=\"x.png\">"));
    // The heading is written as a bold paragraph, the pre text becomes a code block with '&lt;'
    // decoded, and the image leaves nothing behind.
    QCOMPARE(writeMessage(blocks), QStringLiteral("intro\n\n- one\n- *two*\n\n> q\n\n```\na < b\n```\n\n**Title**"));
}

QTEST_MAIN(TestEditorCommands)
#include "tst_editor_commands.moc"
