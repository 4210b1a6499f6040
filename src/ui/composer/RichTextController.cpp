/*
 * Drives the QTextDocument of a QML text editor for the composer. It mirrors the editor's caret
 * and selection and applies typing, paste, mark, block, link and mention edits through the compose
 * helpers. After each change it writes the document back to markdown. Change notifications go
 * through contentChanged, which reapplies the emoji font, rewrites the markdown and refreshes the
 * open mention and format state. A Batch holds notifications back until a multi-step edit ends,
 * and setMarkdown loads text silently, queuing it until a document exists. A pending format keeps
 * a mark toggled at a bare caret until the caret moves.
 */
#include "RichTextController.h"

#include "compose/EditorCommands.h"
#include "compose/MentionChips.h"
#include "emoji/EmojiScanner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vantu::ui {

namespace {

// Emoji in the text are drawn with the colour emoji font (the text keeps the characters).
const QString EMOJI_FONT = QStringLiteral("Noto Color Emoji");

// A mention query longer than this is not a name being typed any more.
constexpr int MENTION_QUERY_MAX = 64;

// Once a line or paragraph break, or an object replacement character, appears between the '@' and
// the caret, the typed text is no longer taken as a name.
bool endsMentionQuery(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == QLatin1Char('\n') ||
           c == QChar::ObjectReplacementCharacter;
}

} // namespace

// Several document changes of one operation report once, at the end.
class RichTextController::Batch
{
public:
    // Batches nest through m_batchDepth: only the outermost one reports when it ends, and only if
    // a change arrived while any batch was open.
    explicit Batch(RichTextController &owner)
        : m_owner(owner)
    {
        ++m_owner.m_batchDepth;
    }
    ~Batch()
    {
        if (--m_owner.m_batchDepth == 0 && m_owner.m_batchDirty) {
            m_owner.m_batchDirty = false;
            m_owner.contentChanged();
        }
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

private:
    RichTextController &m_owner;
};

RichTextController::RichTextController(QObject *parent)
    : QObject(parent)
{
}

RichTextController::~RichTextController() = default;

void RichTextController::setTextDocument(QQuickTextDocument *document)
{
    if (m_quickDocument == document)
        return;
    m_quickDocument = document;
    // A null QQuickTextDocument detaches the controller: setDocument drops the old connections and
    // the chip guard and leaves m_document null, which each edit method checks before touching it.
    setDocument(document ? document->textDocument() : nullptr);
    emit textDocumentChanged();
}

void RichTextController::setDocument(QTextDocument *document)
{
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    // The chip guard belongs to one document, so it is discarded before switching and only rebuilt
    // when a new document is given.
    m_chipGuard.reset();
    m_document = document;
    if (!document)
        return;
    m_chipGuard = std::make_unique<compose::MentionChipGuard>(document);
    connect(document, &QTextDocument::contentsChanged, this, [this] {
        // Inside a Batch the change is only recorded; the Batch destructor calls contentChanged
        // once when the outermost batch ends.
        if (m_batchDepth > 0)
            m_batchDirty = true;
        else
            contentChanged();
    });
    // Markdown set before a document existed is loaded now. Otherwise m_markdown is taken from
    // whatever the document already holds, without emitting markdownChanged.
    const QString pending = m_pendingMarkdown;
    m_pendingMarkdown.clear();
    if (!pending.isEmpty())
        setMarkdown(pending);
    else
        m_markdown = compose::writeMessage(*document);
}

void RichTextController::setCursorPosition(int position)
{
    // Only caret moves and setSelection re-check the open mention; changing just a selection edge
    // refreshes the format state alone.
    if (position == m_cursorPosition)
        return;
    m_cursorPosition = position;
    emit selectionChanged();
    refreshMention();
    refreshFormatState();
}

void RichTextController::setSelectionStart(int position)
{
    if (position == m_selectionStart)
        return;
    m_selectionStart = position;
    emit selectionChanged();
    refreshFormatState();
}

void RichTextController::setSelectionEnd(int position)
{
    if (position == m_selectionEnd)
        return;
    m_selectionEnd = position;
    emit selectionChanged();
    refreshFormatState();
}

void RichTextController::setSelection(int anchor, int position)
{
    // Anchor and position may come in either order: start and end are normalised, while the caret
    // stays at position so cursor() can rebuild the selection's direction.
    m_selectionStart = qMin(anchor, position);
    m_selectionEnd = qMax(anchor, position);
    m_cursorPosition = position;
    emit selectionChanged();
    refreshMention();
    refreshFormatState();
}

QVariantMap RichTextController::mentionLabels() const
{
    QVariantMap labels;
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it)
        labels.insert(it.key(), it.value());
    return labels;
}

void RichTextController::setMentionLabels(const QVariantMap &labels)
{
    compose::MentionLabels next;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it)
        next.insert(it.key().toLower(), it.value().toString());
    if (next == m_labels)
        return;
    m_labels = next;
    emit mentionLabelsChanged();
    // Members that arrive after the text was loaded still turn its tokens into chips, as long
    // as the user has not changed anything yet.
    if (m_document && !m_editedSinceLoad && m_markdown.contains(QLatin1Char('@')))
        setMarkdown(m_markdown);
}

QTextCursor RichTextController::cursor() const
{
    QTextCursor cursor(m_document);
    // Stored positions come from the editor and can lag behind an edit, so they are clamped to 0
    // through characterCount minus one, the last valid cursor position.
    const int last = m_document->characterCount() - 1;
    const int position = qBound(0, m_cursorPosition, last);
    const int start = qBound(0, m_selectionStart, last);
    const int end = qBound(0, m_selectionEnd, last);
    if (start != end) {
        // The anchor is the selection edge opposite the caret: with selection 2 to 7 and the caret
        // at 2, the anchor is 7, so 2 to 7 stays selected with the caret at its start.
        cursor.setPosition(position == start ? end : start);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(position);
    }
    return cursor;
}

int RichTextController::typeText(const QString &text)
{
    if (!m_document || text.isEmpty())
        return m_cursorPosition;
    Batch batch(*this);
    QTextCursor edit = cursor();
    QTextCursor before(m_document);
    before.setPosition(edit.selectionStart());
    // A pending format is used only if the caret is still where it was set; otherwise the new text
    // takes the format that typingFormat gives for the position before it.
    const bool usePending = m_pendingFormat && m_pendingAt == edit.selectionStart();
    const QTextCharFormat format = usePending ? *m_pendingFormat : compose::typingFormat(before);
    m_pendingFormat.reset();
    edit.insertText(text, format);
    // Shortcuts are tried only for a single typed character, so multi-character input passed here
    // never triggers one.
    if (text.size() == 1 && compose::applyTypingShortcut(edit)) {
        // A mark shortcut ("**team**") ends its mark: what is typed next is plain again.
        QTextCursor after(m_document);
        after.setPosition(edit.position());
        // A pending format is stored only when the closed mark would otherwise carry on from the
        // character before the caret.
        if (compose::marksOf(edit.charFormat()) != compose::marksOf(compose::typingFormat(after))) {
            m_pendingFormat = edit.charFormat();
            m_pendingAt = edit.position();
        }
    }
    const int position = edit.position();
    // Typing '@' opens a mention at the '@' itself, one before the caret, with an empty query; the
    // setSelection below then runs refreshMention, which tracks the query as typing goes on.
    if (text == QLatin1String("@"))
        setMention(position - 1, QString());
    setSelection(position, position);
    return position;
}

int RichTextController::insertLineBreak()
{
    if (!m_document)
        return m_cursorPosition;
    Batch batch(*this); // a new list item or paragraph may take several changes
    QTextCursor edit = cursor();
    compose::insertLineBreak(edit);
    setSelection(edit.position(), edit.position());
    return edit.position();
}

bool RichTextController::backspaceAtBlockStart()
{
    // Only a bare caret qualifies: with a selection this returns false and the document is not
    // touched.
    if (!m_document || m_selectionStart != m_selectionEnd)
        return false;
    QTextCursor edit = cursor();
    return compose::resetBlockAtStart(edit);
}

int RichTextController::paste()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard nothing is pasted and the caret position comes back unchanged.
    return clipboard ? pasteMimeData(clipboard->mimeData()) : m_cursorPosition;
}

int RichTextController::pasteMimeData(const QMimeData *data)
{
    if (!m_document || !data)
        return m_cursorPosition;
    Batch batch(*this);
    QTextCursor edit = cursor();
    // Files are not attached by pasting; only their text (if any) comes in.
    if (data->hasHtml())
        compose::pasteHtml(edit, data->html());
    else if (data->hasText())
        compose::pastePlainText(edit, data->text());
    else
        return m_cursorPosition;
    setSelection(edit.position(), edit.position());
    return edit.position();
}

int RichTextController::insertText(const QString &text)
{
    // Unlike typeText, there is no Batch, pending format, typing shortcut or '@' handling: the
    // text goes in with the format before it, and the change reports through contentChanged
    // straight away.
    if (!m_document || text.isEmpty())
        return m_cursorPosition;
    QTextCursor edit = cursor();
    QTextCursor before(m_document);
    before.setPosition(edit.selectionStart());
    edit.insertText(text, compose::typingFormat(before));
    setSelection(edit.position(), edit.position());
    return edit.position();
}

int RichTextController::startMention()
{
    // Goes through typeText so the mention opens at the new '@' exactly as if it had been typed.
    return typeText(QStringLiteral("@"));
}

int RichTextController::chooseMention(const QString &userId, const QString &label)
{
    // Without an open mention there is no '@' range to replace.
    if (!m_document || m_mentionStart < 0)
        return m_cursorPosition;
    QTextCursor edit(m_document);
    edit.setPosition(m_mentionStart);
    // The replaced range runs from the '@' to the caret, clamped to the document. With '@ann'
    // starting at 10 and the caret at 14, positions 10 to 14 become the chip.
    edit.setPosition(qBound(m_mentionStart, m_cursorPosition, m_document->characterCount() - 1),
                     QTextCursor::KeepAnchor);
    // The mention is closed first, so the document change caused by the insertion finds no open
    // mention in refreshMention.
    setMention(-1, QString());
    compose::insertMention(edit, userId, label);
    setSelection(edit.position(), edit.position());
    return edit.position();
}

void RichTextController::closeMention()
{
    setMention(-1, QString());
}

void RichTextController::toggleMark(int mark)
{
    if (!m_document)
        return;
    QTextCursor edit = cursor();
    if (edit.hasSelection()) {
        compose::toggleMark(edit, compose::Mark(mark));
    } else {
        // Nothing selected: the mark is for what is typed next, here.
        // Toggles in a row build on each other (bold off, then italic on).
        QTextCursor before(m_document);
        before.setPosition(edit.position());
        const bool pendingHere = m_pendingFormat && m_pendingAt == edit.position();
        QTextCharFormat format = pendingHere ? *m_pendingFormat : compose::typingFormat(before);
        // Flips one mark in the pending format. Toggling bold at a plain caret gives a bold
        // pending format; a following italic toggle at the same spot adds italic to it.
        compose::setMark(format, compose::Mark(mark), !compose::marksOf(format).testFlag(compose::Mark(mark)));
        m_pendingFormat = format;
        m_pendingAt = edit.position();
    }
    // The format state reads the pending format at a bare caret, so the toggle shows before
    // anything is typed.
    refreshFormatState();
}

void RichTextController::toggleBlock(int kind)
{
    if (!m_document)
        return;
    QTextCursor edit = cursor();
    // The block kind comes in as an int from QML and is cast to compose::BlockKind; the document
    // change reports through contentChanged.
    compose::toggleBlockKind(edit, compose::BlockKind(kind));
    refreshFormatState();
}

int RichTextController::applyLink(const QString &address)
{
    if (!m_document)
        return m_cursorPosition;
    QTextCursor edit = cursor();
    compose::applyLink(edit, address);
    setSelection(edit.position(), edit.position());
    return edit.position();
}

void RichTextController::undo()
{
    // Undo and redo change the document, so the result reaches m_markdown and edited through
    // contentChanged like any other edit.
    if (m_document)
        m_document->undo();
}

void RichTextController::redo()
{
    if (m_document)
        m_document->redo();
}

int RichTextController::caretOutsideChip(int position) const
{
    if (!m_document)
        return position;
    // A position inside a mention chip is moved to the chip's end, so the caret is never left
    // inside a chip; positions outside chips come back unchanged.
    const std::optional<compose::TextRange> chip = compose::mentionChipAt(*m_document, position);
    return chip ? chip->end : position;
}

void RichTextController::setMarkdown(const QString &markdown)
{
    if (!m_document) {
        // Queued until the editor exists.
        m_pendingMarkdown = markdown;
        return;
    }
    // m_silent makes contentChanged return at once during the load and its emoji pass, so loading
    // emits no edited signal and m_editedSinceLoad stays false.
    m_silent = true;
    compose::readMessage(markdown, m_document, m_labels);
    applyEmojiFont();
    m_silent = false;
    m_editedSinceLoad = false;
    m_pendingFormat.reset();
    setMention(-1, QString());
    // m_markdown is reread from the document, so it holds the document's own rendering of the
    // loaded text, which may differ from the argument.
    const QString written = compose::writeMessage(*m_document);
    if (written != m_markdown) {
        m_markdown = written;
        emit markdownChanged();
    }
    const int end = m_document->characterCount() - 1;
    // After a load the caret sits at the end of the text, which also closes any stale mention and
    // refreshes the format state.
    setSelection(end, end);
}

void RichTextController::clear()
{
    if (!m_document)
        return;
    Batch batch(*this);
    QTextCursor edit(m_document);
    edit.select(QTextCursor::Document);
    edit.removeSelectedText();
    // Resetting the block kind and the character format makes the next text a plain paragraph
    // rather than keeping a list, a heading or a mark from the removed text.
    compose::setBlockKind(edit, compose::BlockKind::Paragraph);
    edit.setCharFormat(QTextCharFormat());
    m_pendingFormat.reset();
    setMention(-1, QString());
    setSelection(0, 0);
}

void RichTextController::applyEmojiFont()
{
    const QString text = m_document->toPlainText();
    QTextCursor edit(m_document);
    bool editing = false;
    for (const emoji::EmojiSpan &span : emoji::findEmojiSequences(text)) {
        // A cursor's charFormat is that of the character before it, so start + 1 reads the emoji's
        // first character. Spans already in the emoji font are skipped, which also keeps this pass
        // from acting on its own change.
        edit.setPosition(int(span.start) + 1);
        if (edit.charFormat().property(QTextFormat::FontFamilies).toStringList().contains(EMOJI_FONT))
            continue;
        if (!editing) {
            // Part of the edit that brought the emoji, so undo never stops at a font change.
            edit.joinPreviousEditBlock();
            editing = true;
        }
        edit.setPosition(int(span.start));
        edit.setPosition(int(span.start + span.length), QTextCursor::KeepAnchor);
        QTextCharFormat font;
        font.setFontFamilies(QStringList{EMOJI_FONT});
        edit.mergeCharFormat(font);
    }
    // The edit block is opened and closed only when at least one span needed the font.
    if (editing)
        edit.endEditBlock();
}

void RichTextController::contentChanged()
{
    if (m_silent)
        return;
    // applyEmojiFont changes the document itself; m_silent keeps that change from coming back into
    // contentChanged.
    m_silent = true;
    applyEmojiFont();
    m_silent = false;
    m_editedSinceLoad = true;
    const QString written = compose::writeMessage(*m_document);
    if (written != m_markdown) {
        m_markdown = written;
        emit markdownChanged();
    }
    // edited is emitted for every reported change, whereas markdownChanged is emitted only when
    // the written markdown differs.
    emit edited(m_markdown);
    refreshMention();
    refreshFormatState();
}

void RichTextController::refreshFormatState()
{
    if (!m_document)
        return;
    // A pending format lapses as soon as the caret is anywhere other than where it was set.
    if (m_pendingFormat && m_pendingAt != m_cursorPosition)
        m_pendingFormat.reset();
    const QTextCursor at = cursor();
    // With a selection, the marks come from the selected text; at a bare caret, a pending format
    // wins over the surrounding text.
    const int marks =
        m_pendingFormat && !at.hasSelection() ? int(compose::marksOf(*m_pendingFormat)) : int(compose::activeMarks(at));
    const int kind = int(compose::blockKindAt(at));
    const QString link = compose::linkAt(at);
    // All three parts are compared so that formatStateChanged is emitted once, and only when
    // something changed.
    if (marks == m_activeMarks && kind == m_blockKind && link == m_link)
        return;
    m_activeMarks = marks;
    m_blockKind = kind;
    m_link = link;
    emit formatStateChanged();
}

void RichTextController::refreshMention()
{
    if (m_mentionStart < 0 || !m_document)
        return;
    const int caret = m_cursorPosition;
    const QString text = m_document->toPlainText();
    // The mention closes if the '@' was deleted or moved, the caret went back to it or before it,
    // the caret is past the text, or a range is selected.
    if (m_mentionStart >= text.size() || text.at(m_mentionStart) != QLatin1Char('@') || caret <= m_mentionStart ||
        caret > text.size() || m_selectionStart != m_selectionEnd) {
        setMention(-1, QString());
        return;
    }
    // With the '@' at 4 and the caret at 8, the query is the three characters at 5 to 7, for
    // example "ann".
    const QString query = text.mid(m_mentionStart + 1, caret - m_mentionStart - 1);
    // A query longer than MENTION_QUERY_MAX or containing a break or an object replacement
    // character closes the mention instead of updating it.
    if (query.size() > MENTION_QUERY_MAX || std::any_of(query.cbegin(), query.cend(), endsMentionQuery)) {
        setMention(-1, QString());
        return;
    }
    setMention(m_mentionStart, query);
}

void RichTextController::setMention(int start, const QString &query)
{
    // Repeated calls with the same start and query emit nothing, so refreshing on every change
    // does not re-run the mention list's filter.
    if (start == m_mentionStart && query == m_mentionQuery)
        return;
    m_mentionStart = start;
    m_mentionQuery = query;
    emit mentionChanged();
}

} // namespace vantu::ui
