// The editor as the user drives it with keys: Enter sends even inside a list, Shift+Enter starts a
// new line (a new item in a list) that takes the block shortcuts, and while the mention list is open
// its keys go to the list.
#include "RichTextController.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>

// These imports link the QML plugins into the test binary so that the Vantu.Composer import in the
// inline component resolves.
Q_IMPORT_QML_PLUGIN(Vantu_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_EmojiPlugin)
Q_IMPORT_QML_PLUGIN(Vantu_ComposerPlugin)

using vantu::ui::RichTextController;

class RichTextEditorTests : public QObject
{
    Q_OBJECT

private slots:
    // Builds a fresh view and editor for every test, torn down by cleanup, so text, marks and
    // mention state never carry over between tests. The member list includes me, which
    // excludedUserId keeps out of the mention list. The other two both match ann, which the
    // mention test relies on.
    void init()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_view->engine());
        component.setData(R"(
            import QtQuick
            import Vantu.Composer
            RichTextEditor {
                width: 400
                excludedUserId: "me"
                members: [
                    { user_id: "me", full_name: "Maya Me" },
                    { user_id: "0b7f2a4e-0000-4000-8000-000000000001", full_name: "Ann Lee" },
                    { user_id: "0b7f2a4e-0000-4000-8000-000000000002", full_name: "Joanna Smith" }
                ]
            })",
                          QUrl(QStringLiteral("qrc:/test/Editor.qml")));
        // create() returns null when the inline QML fails to load, and errorString then tells why.
        m_editor = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(m_editor, qPrintable(component.errorString()));
        // Parenting the editor to the view means that resetting the view in cleanup deletes the
        // editor too.
        m_editor->setParent(m_view.get());
        m_editor->setParentItem(m_view->contentItem());
        m_view->resize(420, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // Key clicks go to the window, so the inner text item named messageEditor must hold active
        // focus before any typing.
        m_edit = m_editor->findChild<QQuickItem *>(QStringLiteral("messageEditor"));
        QVERIFY(m_edit);
        m_edit->forceActiveFocus();
        QTRY_VERIFY(m_edit->hasActiveFocus());
        // The controller gives direct access to the document, its markdown, its marks and its
        // mention query, which the tests check instead of the item's text.
        m_controller = m_editor->property("controller").value<RichTextController *>();
        QVERIFY(m_controller);
    }
    void cleanup() { m_view.reset(); }

    void enterInsideAListSends()
    {
        // The string SIGNAL form is used because the editor is a QML item whose signals exist only
        // at run time.
        QSignalSpy submitted(m_editor, SIGNAL(submitted(QString)));
        // Typing a dash and a space turns the block into a bullet list, and Shift+Enter adds the
        // second item.
        typeText(QStringLiteral("- one"));
        QCOMPARE(m_controller->blockKind(), int(RichTextController::BulletList));
        QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ShiftModifier);
        typeText(QStringLiteral("two"));
        QCOMPARE(m_controller->markdown(), QStringLiteral("- one\n- two"));
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(submitted.first().first().toString(), QStringLiteral("- one\n- two"));
        QCOMPARE(m_controller->blockKind(), int(RichTextController::BulletList)); // Enter made no new item
    }

    // Shift+Enter ("⏎" in the keys) and the block shortcuts typed on the new line, as sent with Enter.
    void laterLinesTakeBlockShortcuts_data()
    {
        // Plain lines joined by Shift+Enter give a hard break, written as a backslash before the
        // newline. Two Shift+Enters on list items end the list and leave a blank line. A >, ``` or
        // 1. typed at the start of a later line turns that line into a quote, code block or
        // numbered list, set off by a blank line. Further Shift+Enters continue that block, and
        // the next numbered item gets 2.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain lines") << "one⏎two"
                                     << "one\\\ntwo";
        QTest::newRow("list items") << "- a⏎b⏎⏎after"
                                    << "- a\n- b\n\nafter";
        QTest::newRow("quote on line 2") << "see⏎> quoted⏎more"
                                         << "see\n\n> quoted\\\n> more";
        // The make typed right after the backticks becomes the first code line, not text on the
        // fence line.
        QTest::newRow("code block on line 2") << "run⏎```make⏎make test"
                                              << "run\n\n```\nmake\nmake test\n```";
        QTest::newRow("numbered list on line 2") << "steps⏎1. a⏎b"
                                                 << "steps\n\n1. a\n2. b";
    }

    void laterLinesTakeBlockShortcuts()
    {
        QFETCH(QString, keys);
        QFETCH(QString, sent);
        QSignalSpy submitted(m_editor, SIGNAL(submitted(QString)));
        // The ⏎ marker only separates the lines and is never typed.
        const QStringList lines = keys.split(QChar(u'⏎'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(m_view.get(), Qt::Key_Return, Qt::ShiftModifier);
            typeText(lines[i]);
        }
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(submitted.first().first().toString(), sent);
    }

    // Typing @ann opens the list with the query ann, without the @. Down moves from Ann Lee to
    // Joanna Smith. Return then picks her, closes the list and inserts a chip with her id instead
    // of submitting. Only the next Return submits.
    void mentionListTakesEnter()
    {
        QSignalSpy submitted(m_editor, SIGNAL(submitted(QString)));
        typeText(QStringLiteral("hi @ann"));
        QTRY_VERIFY(m_editor->property("mentionListOpen").toBool());
        QCOMPARE(m_controller->mentionQuery(), QStringLiteral("ann"));
        QTest::keyClick(m_view.get(), Qt::Key_Down); // Ann Lee, then Joanna Smith
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(submitted.size(), 0);
        QVERIFY(!m_editor->property("mentionListOpen").toBool());
        QCOMPARE(m_controller->markdown(), QStringLiteral("hi @{0b7f2a4e-0000-4000-8000-000000000002}"));
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        QCOMPARE(submitted.size(), 1);
    }

    // While the list is open, Escape only closes it. The cancelled signal fires only on an Escape
    // pressed with no list open.
    void escapeClosesTheMentionListOnly()
    {
        QSignalSpy cancelled(m_editor, SIGNAL(cancelled()));
        typeText(QStringLiteral("@"));
        QTRY_VERIFY(m_editor->property("mentionListOpen").toBool());
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QVERIFY(!m_editor->property("mentionListOpen").toBool());
        QCOMPARE(cancelled.size(), 0);
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        QCOMPARE(cancelled.size(), 1);
    }

    // Text set from outside, as when a draft is restored, turns a bare @ followed by a known
    // member id into the chip token @{id}, and @{unknown} stays as written. No edited signal
    // fires, so setting text this way is not counted as a user change.
    void draftTokensBecomeChipsWithoutAChange()
    {
        QSignalSpy edited(m_editor, SIGNAL(edited(QString)));
        m_editor->setProperty("text", QStringLiteral("ping @0b7f2a4e-0000-4000-8000-000000000001 and @{unknown}"));
        QCOMPARE(m_controller->markdown(),
                 QStringLiteral("ping @{0b7f2a4e-0000-4000-8000-000000000001} and @{unknown}"));
        QCOMPARE(edited.size(), 0);
    }

    void markShortcutEndsItsMark()
    {
        // Typing the closing ** makes team bold and ends the mark, so the space and x stay plain
        // and the markdown comes back exactly as typed.
        typeText(QStringLiteral("**team** x"));
        QCOMPARE(m_controller->markdown(), QStringLiteral("**team** x"));
    }

    void marksToggledInARowApplyTogether()
    {
        // Turning bold off and italic on in a row leaves only italic active, so ab is bold and cd
        // is italic, with no overlap.
        QTest::keyClick(m_view.get(), Qt::Key_B, Qt::ControlModifier);
        typeText(QStringLiteral("ab"));
        QTest::keyClick(m_view.get(), Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(m_view.get(), Qt::Key_I, Qt::ControlModifier);
        typeText(QStringLiteral("cd"));
        QCOMPARE(m_controller->markdown(), QStringLiteral("**ab**_cd_"));
        QCOMPARE(m_controller->activeMarks(), int(RichTextController::Italic));
    }

    void emojiAreDrawnWithTheEmojiFont()
    {
        // Position 4 falls inside the emoji: hi and the space take three UTF-16 units and the
        // emoji takes two. charFormat reads the character just before the cursor. The emoji font
        // lives only in the formatting, so the markdown stays plain.
        m_controller->insertText(QStringLiteral("hi 🎉"));
        QTextCursor at(m_controller->document());
        at.setPosition(4);
        QVERIFY(at.charFormat().property(QTextFormat::FontFamilies).toStringList().contains("Noto Color Emoji"));
        QCOMPARE(m_controller->markdown(), QStringLiteral("hi 🎉"));
    }

private:
    // Sends one key click per character, each converted to Latin-1, so callers pass only Latin-1
    // text; emoji go through insertText instead.
    void typeText(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_view.get(), c.toLatin1());
    }

    std::unique_ptr<QQuickView> m_view;
    // m_editor and m_edit belong to the view, so they dangle once cleanup resets it; init sets
    // them again for each test.
    QQuickItem *m_editor = nullptr;
    QQuickItem *m_edit = nullptr;
    RichTextController *m_controller = nullptr;
};

QTEST_MAIN(RichTextEditorTests)
#include "tst_rich_text_editor.moc"
