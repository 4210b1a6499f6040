// The rich-text editor's C++ side: works on the QTextDocument of a QML TextEdit through the
// composer's editing operations, turns the document into message Markdown after every change,
// tracks the "@" mention being typed and what the formatting bar shows for the selection.
//
// The TextEdit's own cursor is out of reach, so QML mirrors the caret and selection into this
// object; every operation here edits at that place and returns the caret position QML puts back.
// Typed characters, pastes, line breaks and undo go through here (the editor's key handler), so
// each gets the message format's rules: typed text takes the marks before it but never a chip's
// identity, and typing shortcuts apply.
#pragma once

#include "compose/ComposeDocument.h"
#include "compose/MessageFormat.h"

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QTextDocument;
class QTextCursor;
class QMimeData;

namespace vantu::compose {
class MentionChipGuard;
}

namespace vantu::ui {

class RichTextController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY selectionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd WRITE setSelectionEnd NOTIFY selectionChanged)
    // The people chips may name (user id → label); text loaded later turns their tokens into chips.
    Q_PROPERTY(QVariantMap mentionLabels READ mentionLabels WRITE setMentionLabels NOTIFY mentionLabelsChanged)
    Q_PROPERTY(QString markdown READ markdown NOTIFY markdownChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY markdownChanged)
    // Formatting bar state: Marks flags (bold 1, italic 2, strikethrough 4, code 8), the block kind
    // and the link under the caret.
    Q_PROPERTY(int activeMarks READ activeMarks NOTIFY formatStateChanged)
    Q_PROPERTY(int blockKind READ blockKind NOTIFY formatStateChanged)
    Q_PROPERTY(QString link READ link NOTIFY formatStateChanged)
    // The mention being typed: open from its "@" until chosen, closed or left.
    Q_PROPERTY(bool mentionOpen READ mentionOpen NOTIFY mentionChanged)
    Q_PROPERTY(QString mentionQuery READ mentionQuery NOTIFY mentionChanged)
    Q_PROPERTY(int mentionStart READ mentionStart NOTIFY mentionChanged)
public:
    enum MarkFlag { Bold = 0x1, Italic = 0x2, Strikethrough = 0x4, Code = 0x8 };
    Q_ENUM(MarkFlag)
    enum Block { Paragraph, BulletList, NumberedList, Quote, CodeBlock };
    Q_ENUM(Block)

    explicit RichTextController(QObject *parent = nullptr);
    ~RichTextController() override;

    QQuickTextDocument *textDocument() const { return m_quickDocument; }
    void setTextDocument(QQuickTextDocument *document);
    // The document worked on (tests give one directly).
    void setDocument(QTextDocument *document);
    QTextDocument *document() const { return m_document; }

    int cursorPosition() const { return m_cursorPosition; }
    void setCursorPosition(int position);
    int selectionStart() const { return m_selectionStart; }
    void setSelectionStart(int position);
    int selectionEnd() const { return m_selectionEnd; }
    void setSelectionEnd(int position);
    // Caret and selection at once (the anchor is the selection's other end).
    Q_INVOKABLE void setSelection(int anchor, int position);

    QVariantMap mentionLabels() const;
    void setMentionLabels(const QVariantMap &labels);

    QString markdown() const { return m_markdown; }
    bool isEmpty() const { return m_markdown.trimmed().isEmpty(); }
    int activeMarks() const { return m_activeMarks; }
    int blockKind() const { return m_blockKind; }
    QString link() const { return m_link; }
    bool mentionOpen() const { return m_mentionStart >= 0; }
    QString mentionQuery() const { return m_mentionQuery; }
    int mentionStart() const { return m_mentionStart; }

    // Editing at the mirrored caret; each returns the caret position afterwards.
    Q_INVOKABLE int typeText(const QString &text);
    // Shift+Enter: a new line, or a new item in a list (compose::insertLineBreak).
    Q_INVOKABLE int insertLineBreak();
    // Backspace at the start of a list item, quote or code block makes it a paragraph: true when
    // it did (the key is consumed).
    Q_INVOKABLE bool backspaceAtBlockStart();
    Q_INVOKABLE int paste();
    int pasteMimeData(const QMimeData *data);
    // Inserts text literally at the caret (an emoji from the picker).
    Q_INVOKABLE int insertText(const QString &text);
    // Focus-free start of a mention: "@" at the caret, and the list opens.
    Q_INVOKABLE int startMention();
    // Replaces "@" + the query with the person's chip and a space.
    Q_INVOKABLE int chooseMention(const QString &userId, const QString &label);
    Q_INVOKABLE void closeMention();

    Q_INVOKABLE void toggleMark(int mark);
    Q_INVOKABLE void toggleBlock(int kind);
    // The link popover's answer: an address sets the link, an empty one removes it.
    Q_INVOKABLE int applyLink(const QString &address);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    // The position to keep the caret at: never inside a mention chip (moved to its end).
    Q_INVOKABLE int caretOutsideChip(int position) const;

    // Replaces the content without reporting a change (a draft, a message to edit).
    Q_INVOKABLE void setMarkdown(const QString &markdown);
    // Empties the editor; this is a change like any other (reported).
    Q_INVOKABLE void clear();

signals:
    void textDocumentChanged();
    void selectionChanged();
    void mentionLabelsChanged();
    void markdownChanged();
    void formatStateChanged();
    void mentionChanged();
    // The user changed the content: the message Markdown now.
    void edited(const QString &markdown);

private:
    class Batch;
    QTextCursor cursor() const;
    void contentChanged();
    void applyEmojiFont();
    void refreshFormatState();
    void refreshMention();
    void setMention(int start, const QString &query);
    // The character format the next typed text gets when a mark was toggled with no selection.
    std::optional<QTextCharFormat> m_pendingFormat;
    int m_pendingAt = -1;

    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_document;
    std::unique_ptr<compose::MentionChipGuard> m_chipGuard;
    compose::MentionLabels m_labels;
    int m_cursorPosition = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    bool m_silent = false;
    bool m_editedSinceLoad = false;
    int m_batchDepth = 0;
    bool m_batchDirty = false;
    QString m_pendingMarkdown;
    QString m_markdown;
    int m_activeMarks = 0;
    int m_blockKind = Paragraph;
    QString m_link;
    int m_mentionStart = -1;
    QString m_mentionQuery;
};

} // namespace vantu::ui
