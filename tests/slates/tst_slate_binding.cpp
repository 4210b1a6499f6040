// The editor binding without a server: local edits of the document against the shared text,
// remote changes against the local caret, local undo, and cursors both ways.
#include "slate/RemoteCursorModel.h"
#include "slate/SlateTextBinding.h"

#include <Crdt.h>
#include <QAbstractItemModelTester>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace vantu;
using slate::RemoteCursorModel;
using slate::SlateTextBinding;

namespace {

// Origin tag passed with every update pumped in from the other replica.
const char REMOTE[] = "remote";

QString shared(crdt::Doc &doc)
{
    // Read as UTF-16 so astral characters and CR LF compare unit for unit with the document.
    return QString::fromStdU16String(doc.getText("content").toU16String());
}

// What the document shows, with its paragraph breaks written as line feeds.
QString shown(const QTextDocument &document)
{
    return document.toPlainText();
}

// Two replicas: `local` is bound to the editor's document, `other` stands for another client.
// Updates travel when pump() is called.
struct Pair
{
    // Documents and awareness instances use client ids 1 (local) and 2 (other).
    explicit Pair(const QString &initial = {})
        : local(1)
        , other(2)
        , localAwareness(1)
        , otherAwareness(2)
    {
        // Initial text is written by the other replica and pumped before the binding exists, so
        // the binding starts from shared text already present.
        if (!initial.isEmpty()) {
            other.getText("content").insert(0, std::u16string_view(initial.toStdU16String()));
            pump();
        }
        binding = std::make_unique<SlateTextBinding>(&document, local, &localAwareness, &cursors);
    }
    void pump()
    {
        // Each side sends only what the other lacks, by the other's state vector; both directions
        // run, so after a pump the replicas hold the same content.
        local.applyUpdate(other.encodeStateAsUpdate(local.encodeStateVector()).value(), REMOTE);
        other.applyUpdate(local.encodeStateAsUpdate(other.encodeStateVector()).value(), REMOTE);
    }
    void pumpAwareness()
    {
        // Each side encodes only its own client's state (2 for other, 1 for local) and the other
        // applies it.
        localAwareness.applyUpdate(otherAwareness.encodeUpdate({2}), REMOTE);
        otherAwareness.applyUpdate(localAwareness.encodeUpdate({1}), REMOTE);
    }
    void replace(int from, int to, const QString &text)
    {
        // Selects from..to and types over it as an editor would: from == to is a plain insertion,
        // an empty text a deletion.
        QTextCursor cursor(&document);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }
    // The binding is declared last, so it is destroyed before the documents, awareness, text
    // document and cursor model it was given.
    crdt::Doc local;
    crdt::Doc other;
    crdt::Awareness localAwareness;
    crdt::Awareness otherAwareness;
    QTextDocument document;
    RemoteCursorModel cursors;
    std::unique_ptr<SlateTextBinding> binding;
};

} // namespace

class SlateBindingTest : public QObject
{
    Q_OBJECT

private slots:
    void startsFromTheSharedText();
    void localEdits_data();
    void localEdits();
    void remoteChangesKeepTheLocalSelection_data();
    void remoteChangesKeepTheLocalSelection();
    void lineBreaksStayOneUnit();
    void undoRevertsOnlyOwnEdits();
    void undoGroupsTypingAndStopsAtLineBreaks();
    void selectionGoesOutAsRelativeCursor();
    void remoteCursorsAreNamedAndFollowTheText();
    void peerColours_data();
    void peerColours();
};

void SlateBindingTest::startsFromTheSharedText()
{
    Pair pair(QStringLiteral("first line\nsecond"));
    QCOMPARE(shown(pair.document), QStringLiteral("first line\nsecond"));
    QCOMPARE(pair.document.blockCount(), 2);
    // Undo is off on the QTextDocument itself, so undo and redo go only through the binding.
    QVERIFY(!pair.document.isUndoRedoEnabled()); // the history is the binding's own
}

void SlateBindingTest::localEdits_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("type into an empty slate") << QString() << 0 << 0 << "a"
                                              << "a";
    QTest::newRow("type in the middle") << "helo" << 3 << 3 << "l"
                                        << "hello";
    QTest::newRow("new line") << "ab" << 1 << 1 << "\n"
                              << "a\nb";
    QTest::newRow("delete across lines") << "one\ntwo\nthree" << 2 << 9 << ""
                                         << "onhree";
    QTest::newRow("delete a line break") << "one\ntwo" << 3 << 4 << ""
                                         << "onetwo";
    QTest::newRow("paste over a selection") << "let x = 1;" << 4 << 5 << "value\n  + y"
                                            << "let value\n  + y = 1;";
    // Pasted CR LF pairs reach the shared text as single line feeds.
    QTest::newRow("paste with CR LF line breaks") << "[]" << 1 << 1 << "a\r\nb\r\n"
                                                  << "[a\nb\n]";
    QTest::newRow("replace everything") << "old\ntext" << 0 << 8 << "new"
                                        << "new";
    // Typing over a selection with the same text changes nothing and sends no update; the test
    // expects none when initial equals expected.
    QTest::newRow("retype the same text") << "same" << 0 << 4 << "same"
                                          << "same";
    // The emoji is two UTF-16 units replacing the one-unit space at 1..2.
    QTest::newRow("astral characters") << "a b" << 1 << 2 << "\U0001F600"
                                       << "a\U0001F600b";
}

void SlateBindingTest::localEdits()
{
    QFETCH(QString, initial);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    Pair pair(initial);
    std::vector<crdt::Bytes> sent;
    pair.local.observeUpdates([&](const crdt::Bytes &update, const void *) { sent.push_back(update); });
    pair.replace(from, to, typed);

    QCOMPARE(shared(pair.local), expected);
    QCOMPARE(shown(pair.document), expected);
    QVERIFY(sent.size() <= 1); // one change, one update
    // An update goes out exactly when the text changed.
    QCOMPARE(sent.empty(), initial == expected);
    pair.pump();
    QCOMPARE(shared(pair.other), expected);
}

void SlateBindingTest::remoteChangesKeepTheLocalSelection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("selected"); // the local selection's text afterwards

    // The local selection covers "two" in "one two three".
    QTest::newRow("insert before") << 0 << 0 << "zero "
                                   << "zero one two three"
                                   << "two";
    QTest::newRow("insert after") << 13 << 13 << " four"
                                  << "one two three four"
                                  << "two";
    QTest::newRow("delete before") << 0 << 4 << ""
                                   << "two three"
                                   << "two";
    // An insert inside the selection widens it: "t-wo".
    QTest::newRow("insert inside") << 5 << 5 << "-"
                                   << "one t-wo three"
                                   << "t-wo";
    // Deleting 2..5 removes "e t", including the selection's first letter; the selection keeps
    // "wo".
    QTest::newRow("delete over the start") << 2 << 5 << ""
                                           << "onwo three"
                                           << "wo";
    // Line breaks in the remote insert shift the selection across blocks without changing what it
    // covers.
    QTest::newRow("line breaks before") << 0 << 0 << "a\nb\n"
                                        << "a\nb\none two three"
                                        << "two";
}

void SlateBindingTest::remoteChangesKeepTheLocalSelection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, inserted);
    QFETCH(QString, expected);
    QFETCH(QString, selected);

    Pair pair(QStringLiteral("one two three"));
    QTextCursor selection(&pair.document); // stands for the editor's caret and selection
    selection.setPosition(4);
    selection.setPosition(7, QTextCursor::KeepAnchor);

    crdt::Text text = pair.other.getText("content");
    // Remove and insert in one transaction, so the local side gets them as one update; with from
    // == to the removal is empty.
    pair.other.transact([&] {
        text.remove(uint64_t(from), uint64_t(to - from));
        text.insert(uint64_t(from), std::u16string_view(inserted.toStdU16String()));
    });
    pair.pump();

    QCOMPARE(shown(pair.document), expected);
    QCOMPARE(shared(pair.local), expected);
    QCOMPARE(selection.selectedText(), selected);
    // Remote edits leave the local history empty, so there is nothing to undo.
    QVERIFY(!pair.binding->canUndo()); // remote edits are not in the local history
}

void SlateBindingTest::lineBreaksStayOneUnit()
{
    // Another client wrote CR LF pairs and a lone CR: every unit keeps its own place, so edits
    // after them land where they were made.
    Pair pair(QStringLiteral("a\r\nb\rc"));
    // characterCount includes the document's closing paragraph separator; minus one it equals the
    // six UTF-16 units of "a\r\nb\rc", so document positions and shared indexes line up.
    QCOMPARE(pair.document.characterCount() - 1, 6);
    pair.replace(6, 6, QStringLiteral("!"));
    QCOMPARE(shared(pair.local), QStringLiteral("a\r\nb\rc!"));
    pair.replace(0, 1, QStringLiteral("A")); // a change next to the line breaks leaves them alone
    QCOMPARE(shared(pair.local), QStringLiteral("A\r\nb\rc!"));
}

void SlateBindingTest::undoRevertsOnlyOwnEdits()
{
    Pair pair(QStringLiteral("shared"));
    pair.replace(6, 6, QStringLiteral(" mine"));
    pair.pump();
    // Someone else writes before and inside what this client wrote.
    crdt::Text other = pair.other.getText("content");
    other.insert(0, std::string_view(">> "));
    pair.pump();
    QCOMPARE(shown(pair.document), QStringLiteral(">> shared mine"));

    // Undo returns a position: " mine" began at 6 and the remote ">> " moved it to 9; redo returns
    // 14, the end of ">> shared mine".
    QCOMPARE(pair.binding->undo(), 9);
    QCOMPARE(shown(pair.document), QStringLiteral(">> shared"));
    QCOMPARE(shared(pair.local), QStringLiteral(">> shared"));
    QVERIFY(!pair.binding->canUndo());
    QCOMPARE(pair.binding->redo(), 14);
    QCOMPARE(shown(pair.document), QStringLiteral(">> shared mine"));
    pair.pump();
    QCOMPARE(shared(pair.other), QStringLiteral(">> shared mine"));

    // A deletion comes back where its neighbours are now.
    pair.replace(3, 10, QString());
    other.insert(0, std::string_view("# "));
    pair.pump();
    QCOMPARE(shown(pair.document), QStringLiteral("# >> mine"));
    pair.binding->undo();
    // Undo puts "shared " back between ">> " and "mine", at their current place after the "# "
    // prefix.
    QCOMPARE(shown(pair.document), QStringLiteral("# >> shared mine"));
}

void SlateBindingTest::undoGroupsTypingAndStopsAtLineBreaks()
{
    Pair pair;
    const QString typed = QStringLiteral("ab\ncd");
    // One character per edit, as when typing key by key.
    for (int i = 0; i < typed.size(); ++i)
        pair.replace(i, i, typed.mid(i, 1));
    // Backspace twice: one step.
    pair.replace(4, 5, QString());
    pair.replace(3, 4, QString());
    QCOMPARE(shown(pair.document), QStringLiteral("ab\n"));

    // Undo steps, newest first: both backspaces, then "cd", then the line break, then "ab"; typing
    // is grouped, but a line break is its own step.
    const QStringList steps{QStringLiteral("ab\ncd"), QStringLiteral("ab\n"), QStringLiteral("ab"), QString()};
    for (const QString &expected : steps) {
        QVERIFY(pair.binding->canUndo());
        pair.binding->undo();
        QCOMPARE(shown(pair.document), expected);
    }
    QVERIFY(!pair.binding->canUndo());
    // -1 when nothing is left to undo.
    QCOMPARE(pair.binding->undo(), -1);
    pair.binding->redo();
    QCOMPARE(shown(pair.document), QStringLiteral("ab"));
    pair.replace(2, 2, QStringLiteral("!")); // a new edit drops what could be redone
    QVERIFY(!pair.binding->canRedo());
}

void SlateBindingTest::selectionGoesOutAsRelativeCursor()
{
    Pair pair(QStringLiteral("hello world"));
    std::vector<std::vector<uint64_t>> frames;
    pair.localAwareness.observeUpdates(
        [&](const crdt::AwarenessChange &change, const void *) { frames.push_back(change.all()); });

    // Anchor 8, head 6, with focus; the identical second call must send no second awareness frame.
    pair.binding->setLocalSelection(8, 6, true);
    pair.binding->setLocalSelection(8, 6, true); // unchanged: nothing goes out
    QCOMPARE(frames.size(), size_t(1));
    const crdt::JsonValue *cursor = pair.localAwareness.localState()->find("cursor");
    QVERIFY(cursor && cursor->find("anchor") && cursor->find("head"));
    // The JSON form with every field, as other peers write it.
    QCOMPARE(QString::fromStdString(cursor->find("head")->serialize()),
             QStringLiteral("{\"type\":null,\"tname\":\"content\",\"item\":{\"client\":2,\"clock\":6},\"assoc\":0}"));

    // The other client reads it against its own copy, after it typed in front of it.
    pair.other.getText("content").insert(0, std::string_view("oh, "));
    pair.pumpAwareness();
    const auto position = crdt::RelativePosition::fromJsonValue(*cursor->find("anchor"));
    QCOMPARE(pair.other.getText("content").indexOf(*position), std::optional<uint64_t>(12));

    pair.binding->setLocalSelection(0, 0, false); // focus left: the cursor is withdrawn
    // Losing focus sets the cursor field to null rather than removing it, and sends a second
    // frame.
    QVERIFY(pair.localAwareness.localState()->find("cursor")->isNull());
    QCOMPARE(frames.size(), size_t(2));
}

void SlateBindingTest::remoteCursorsAreNamedAndFollowTheText()
{
    Pair pair(QStringLiteral("0123456789"));
    // Checks the cursor model's row signals for consistency throughout.
    QAbstractItemModelTester tester(&pair.cursors, QAbstractItemModelTester::FailureReportingMode::QtTest);
    crdt::Text other = pair.other.getText("content");
    const auto cursorAt = [&](int anchor, int head) {
        return crdt::JsonValue::object({{"anchor", other.relativePosition(uint64_t(anchor)).toJsonValue()},
                                        {"head", other.relativePosition(uint64_t(head)).toJsonValue()}});
    };
    // A name with a line break is shown with a space; colorLight is the colour at alpha 0x33.
    pair.otherAwareness.setLocalState(
        crdt::JsonValue::object({{"cursor", cursorAt(2, 5)},
                                 {"user", crdt::JsonValue::object({{"name", crdt::JsonValue::string("Maya\nLee")},
                                                                   {"color", crdt::JsonValue::string("#ee6352")}})}}));
    pair.pumpAwareness();
    QCOMPARE(pair.cursors.rowCount(), 1);
    const slate::RemoteCursor seen = pair.cursors.cursors().first();
    QCOMPARE(seen.name, QStringLiteral("Maya Lee"));
    QCOMPARE(seen.color, QColor(QStringLiteral("#ee6352")));
    QCOMPARE(seen.colorLight, QColor(0xee, 0x63, 0x52, 0x33));
    QCOMPARE(std::pair(seen.anchor, seen.head), std::pair(2, 5));

    // Local typing in front moves it along.
    pair.replace(0, 0, QStringLiteral(">>"));
    // Two characters typed in front move anchor 2 and head 5 to 4 and 7.
    QCOMPARE(std::pair(pair.cursors.cursors().first().anchor, pair.cursors.cursors().first().head), std::pair(4, 7));

    // No user: "Anonymous" in the default colour. A state without a cursor draws nothing.
    pair.otherAwareness.setLocalState(crdt::JsonValue::object({{"cursor", cursorAt(1, 1)}}));
    pair.pumpAwareness();
    QCOMPARE(pair.cursors.cursors().first().name, QStringLiteral("Anonymous"));
    QCOMPARE(pair.cursors.cursors().first().color, QColor(QStringLiteral("#30bced")));
    // A state without a cursor leaves no row in the model.
    pair.otherAwareness.setLocalState(crdt::JsonValue::object());
    pair.pumpAwareness();
    QCOMPARE(pair.cursors.rowCount(), 0);
}

// Accepted forms are #rrggbb, #rrggbbaa with alpha last, #rgb and colour names; anything else,
// non-strings and a missing value give the fallback passed in.
void SlateBindingTest::peerColours_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QColor>("drawn");
    const QColor fallback(QStringLiteral("#30bced"));
    QTest::newRow("six digits") << QVariant(QStringLiteral("#ee6352")) << QColor(0xee, 0x63, 0x52);
    QTest::newRow("alpha last") << QVariant(QStringLiteral("#30bced33")) << QColor(0x30, 0xbc, 0xed, 0x33);
    QTest::newRow("three digits") << QVariant(QStringLiteral("#f80")) << QColor(0xff, 0x88, 0x00);
    QTest::newRow("a colour name") << QVariant(QStringLiteral("teal")) << QColor(0, 0x80, 0x80);
    QTest::newRow("not hex") << QVariant(QStringLiteral("#0x1234")) << fallback;
    QTest::newRow("a function") << QVariant(QStringLiteral("rgb(1,2,3)")) << fallback;
    QTest::newRow("unknown name") << QVariant(QStringLiteral("notacolour")) << fallback;
    QTest::newRow("a number") << QVariant(42) << fallback;
    QTest::newRow("missing") << QVariant() << fallback;
}

void SlateBindingTest::peerColours()
{
    QFETCH(QVariant, written);
    QFETCH(QColor, drawn);
    QCOMPARE(RemoteCursorModel::displayColor(written, QColor(QStringLiteral("#30bced"))), drawn);
}

QTEST_MAIN(SlateBindingTest)
#include "tst_slate_binding.moc"
