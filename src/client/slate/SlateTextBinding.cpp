/*
 * Keeps a QTextDocument and a shared crdt::Text equal through m_mirror, a copy of the shared text
 * as the document last showed it. Local edits arrive through contentsChange, are narrowed to one
 * replacement span and applied to the shared text in a transaction tagged with m_typingOrigin.
 * Shared-text changes with any other origin, remote ones and undo/redo alike, come back through
 * the text observer and are replayed on the document with m_applyingRemote set, so they are not
 * published again. After each change, the remote cursors in the awareness states are resolved
 * against the text and pushed to the RemoteCursorModel.
 */
#include "slate/SlateTextBinding.h"

#include <QLoggingCategory>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSlateBinding, "vantu.slate.binding")

namespace vantu::slate {

namespace {

// U+2028 and U+2029 are the Unicode line and paragraph separators; QTextDocument reports its
// paragraph breaks as U+2029.
constexpr char16_t LINE_SEPARATOR = 0x2028;
constexpr char16_t PARAGRAPH_SEPARATOR = 0x2029;

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(LINE_SEPARATOR) || c == QChar(PARAGRAPH_SEPARATOR);
}

// The document keeps a line break of any kind as one unit of its own; what it shows and what
// the shared text holds are the same when both are line breaks.
bool sameUnit(QChar shown, QChar shared)
{
    return shown == shared || (isLineBreak(shown) && isLineBreak(shared));
}

// One replacement in mirror coordinates: at index `at`, `removed` units give way to `inserted`.
struct Span
{
    int at = 0;
    int removed = 0;
    QString inserted;
};

// The smallest replacement turning `before` into `after` (both starting at `offset`).
Span narrow(QStringView before, const QString &after, int offset)
{
    // Worked example: before "abc", after "abXc" at offset 10 gives a prefix of 2 and a suffix of
    // 1, so the result is {12, 0, "X"}.
    qsizetype prefix = 0;
    const qsizetype common = std::min(before.size(), after.size());
    while (prefix < common && sameUnit(after[prefix], before[prefix]))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix is bounded by common - prefix, so prefix and suffix never overlap in the shorter
    // string.
    while (suffix < common - prefix && sameUnit(after[after.size() - 1 - suffix], before[before.size() - 1 - suffix]))
        ++suffix;
    return {offset + int(prefix), int(before.size() - prefix - suffix),
            after.mid(prefix, after.size() - prefix - suffix)};
}

// Text for the document: each unit stays one unit. A CR LF pair would become one paragraph
// break, so the two go in as two.
void insertShared(QTextCursor &cursor, const QString &text)
{
    qsizetype from = 0;
    // Splitting after each CR keeps the CR and the LF in separate insertText calls: "a\r\nb" goes
    // in as "a\r" and then "\nb".
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            cursor.insertText(text.mid(from, i + 1 - from));
            from = i + 1;
        }
    }
    cursor.insertText(text.mid(from));
}

crdt::JsonValue cursorValue(const crdt::Text &text, int anchor, int head)
{
    // Anchor and head become relative positions in JSON, so other clients can resolve them after
    // concurrent edits.
    return crdt::JsonValue::object({{"anchor", text.relativePosition(uint64_t(anchor)).toJsonValue()},
                                    {"head", text.relativePosition(uint64_t(head)).toJsonValue()}});
}

// Gives nothing when the field is absent, unparsable or no longer resolvable; otherwise the index
// is clamped to `length`.
std::optional<int> resolve(const crdt::Text &text, const crdt::JsonValue *json, int length)
{
    if (!json)
        return std::nullopt;
    const auto position = crdt::RelativePosition::fromJsonValue(*json);
    if (!position.ok())
        return std::nullopt;
    const auto index = text.indexOf(*position);
    if (!index)
        return std::nullopt;
    return int(std::min<uint64_t>(*index, uint64_t(length)));
}

// Gives an invalid QVariant when the field is absent or not a string, which lets displayName and
// displayColor fall back to their defaults.
QVariant jsonString(const crdt::JsonValue *value)
{
    if (!value || value->kind() != crdt::JsonValue::Kind::String)
        return {};
    return QString::fromStdString(value->asString());
}

} // namespace

SlateTextBinding::SlateTextBinding(QTextDocument *document, crdt::Doc &doc, crdt::Awareness *awareness,
                                   RemoteCursorModel *cursors, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_doc(doc)
    , m_text(doc.getText("content"))
    , m_awareness(awareness)
    , m_cursors(cursors)
    , m_history(m_text)
{
    // The mirror is seeded from the shared text before the document is filled from it, so the two
    // start equal.
    m_mirror = QString::fromStdU16String(m_text.toU16String());
    m_document->setUndoRedoEnabled(false);
    // A document reports its changes only once it has a layout; an editor gives it one, a bare
    // document gets the default one here.
    m_document->documentLayout();
    m_applyingRemote = true;
    m_document->clear();
    QTextCursor cursor(m_document);
    insertShared(cursor, m_mirror);
    m_applyingRemote = false;
    // The connection is made only after filling, so the initial text never reaches
    // onContentsChange.
    connect(m_document, &QTextDocument::contentsChange, this, &SlateTextBinding::onContentsChange);

    m_textObserver = m_text.observe(
        [this](const std::vector<crdt::TextDelta> &delta, const void *origin) { onTextChanged(delta, origin); });
    if (m_awareness)
        m_awarenessObserver = m_awareness->observeUpdates(
            [this](const crdt::AwarenessChange &, const void *) { refreshRemoteCursors(); });
    // Cursors of clients that are already present show without waiting for the next awareness
    // update.
    refreshRemoteCursors();
}

SlateTextBinding::~SlateTextBinding()
{
    // Observers go first, so the cursor withdrawal below notifies nothing that calls back into
    // this binding.
    m_text.unobserve(m_textObserver);
    if (m_awareness) {
        m_awareness->unobserveUpdates(m_awarenessObserver);
        // The editor goes away: so does this client's cursor.
        const crdt::JsonValue *state = m_awareness->localState();
        // The field is cleared only when it holds a cursor, so no needless state change with a new
        // clock goes out.
        if (state && state->find("cursor") && !state->find("cursor")->isNull())
            m_awareness->setLocalStateField("cursor", crdt::JsonValue::null());
    }
    if (m_cursors)
        m_cursors->setCursors({});
}

QString SlateTextBinding::documentText(int from, int to) const
{
    QTextCursor cursor(m_document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // selectedText gives paragraph breaks as U+2029, hence the replacement below.
    QString text = cursor.selectedText();
    // Both line-break kinds of the document are a line feed in the shared text.
    text.replace(QChar(PARAGRAPH_SEPARATOR), u'\n').replace(QChar(LINE_SEPARATOR), u'\n');
    return text;
}

void SlateTextBinding::onContentsChange(int position, int removed, int added)
{
    if (m_applyingRemote || !m_document)
        return;
    // The document reports ranges that may reach over its final paragraph end, or cover text it
    // only re-formatted: the change is what differs inside them.
    const int length = m_document->characterCount() - 1;
    const int oldEnd = std::min<int>(position + removed, int(m_mirror.size()));
    const int newEnd = std::min(position + added, length);
    // The reported range must explain the new length. For example, with a mirror of 10, position
    // 3, removed 2, added 4 and a document length of 12, 10 - 2 + 4 = 12 holds. Any mismatch falls
    // back to a full diff.
    if (position < 0 || position > oldEnd || position > newEnd ||
        m_mirror.size() - (oldEnd - position) + (newEnd - position) != length) {
        resyncFromDocument();
        return;
    }
    const Span span =
        narrow(QStringView(m_mirror).mid(position, oldEnd - position), documentText(position, newEnd), position);
    publishLocalChange(span.at, span.removed, span.inserted);
}

void SlateTextBinding::resyncFromDocument()
{
    const int length = m_document->characterCount() - 1;
    // The whole mirror is compared with the whole document; the result is still a single span
    // covering the outermost difference.
    const Span span = narrow(m_mirror, documentText(0, length), 0);
    publishLocalChange(span.at, span.removed, span.inserted);
}

void SlateTextBinding::publishLocalChange(int at, int removedLength, const QString &inserted)
{
    if (removedLength == 0 && inserted.isEmpty())
        return;
    // The removed text and, below, the id of its first unit are read before the shared text
    // changes, because the history needs them for undo and repointing.
    const std::u16string removed = m_mirror.mid(at, removedLength).toStdU16String();
    const std::u16string added = inserted.toStdU16String();
    const std::optional<crdt::Id> removedFirst =
        removedLength > 0 ? m_text.relativePosition(uint64_t(at)).item : std::optional<crdt::Id>();
    bool ok = true;
    // The typing origin makes onTextChanged skip this transaction, because the document already
    // shows the change. The remove runs before the insert at the same index.
    m_doc.transact(
        [&] {
            if (removedLength > 0)
                ok = m_text.remove(uint64_t(at), uint64_t(removedLength)).ok() && ok;
            if (!added.empty())
                ok = m_text.insert(uint64_t(at), std::u16string_view(added)).ok() && ok;
        },
        &m_typingOrigin);
    // The mirror is updated here and not from the observer, which returns early for this origin.
    m_mirror.replace(at, removedLength, inserted);
    if (!ok || m_mirror.size() != qsizetype(m_text.length())) {
        // Cannot happen while the invariant holds; if it did, the shared text wins.
        qCWarning(lcSlateBinding) << "editor and shared text went apart; showing the shared text";
        const QString shared = QString::fromStdU16String(m_text.toU16String());
        // Deleting the whole old mirror length and inserting the shared text replays a full
        // replacement from index 0. The history is cleared because its steps no longer match the
        // text.
        applyToDocument({{crdt::TextDelta::Op::Delete, uint64_t(m_mirror.size()), {}},
                         {crdt::TextDelta::Op::Insert, uint64_t(shared.size()), shared.toStdU16String()}});
        m_history.clear();
    } else {
        m_history.record(uint64_t(at), removed, added, removedFirst);
    }
    emit undoStateChanged();
    // Remote cursor indices shift with the edit, so they are resolved again.
    refreshRemoteCursors();
}

void SlateTextBinding::onTextChanged(const std::vector<crdt::TextDelta> &delta, const void *origin)
{
    // Undo and redo use m_undoOrigin and fall through, so they reach the document like remote
    // edits.
    if (origin == &m_typingOrigin)
        return; // already in the document
    applyToDocument(delta);
    refreshRemoteCursors();
}

void SlateTextBinding::applyToDocument(const std::vector<crdt::TextDelta> &delta)
{
    if (!m_document)
        return;
    // The flag keeps onContentsChange from publishing these edits back; it also keeps undo and
    // redo from being recorded as new steps.
    m_applyingRemote = true;
    QTextCursor cursor(m_document);
    // The edit block makes the document report the whole delta as one change.
    cursor.beginEditBlock();
    // One index serves the mirror and the document, since they match unit for unit.
    int index = 0;
    for (const crdt::TextDelta &step : delta) {
        switch (step.op) {
        case crdt::TextDelta::Op::Retain:
            index += int(step.length);
            break;
        case crdt::TextDelta::Op::Insert: {
            // Embeds (nothing a slate writes) count as units without text: keep the sizes equal.
            const QString text = step.text.empty() ? QString(qsizetype(step.length), QChar(0xfffc))
                                                   : QString::fromStdU16String(step.text);
            cursor.setPosition(index);
            insertShared(cursor, text);
            m_mirror.insert(index, text);
            index += int(text.size());
            break;
        }
        case crdt::TextDelta::Op::Delete: {
            // The end is clamped to the mirror, so a delete reaching past it removes only what
            // exists.
            const int end = std::min<int>(index + int(step.length), int(m_mirror.size()));
            cursor.setPosition(index);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            m_mirror.remove(index, end - index);
            break;
        }
        }
    }
    cursor.endEditBlock();
    m_applyingRemote = false;
}

void SlateTextBinding::setLocalSelection(int anchor, int head, bool focused)
{
    if (!m_awareness)
        return;
    const crdt::JsonValue *state = m_awareness->localState();
    if (!state)
        return; // leaving: nothing more goes out
    const crdt::JsonValue *current = state->find("cursor");
    if (!focused) {
        // Losing focus closes the typing group, so the next edit becomes a step of its own.
        m_history.closeGroup();
        if (current && !current->isNull())
            m_awareness->setLocalStateField("cursor", crdt::JsonValue::null());
        return;
    }
    const int length = int(m_mirror.size());
    // Positions are clamped to the mirror length, so an anchor of -3 with length 10 goes out as 0.
    const crdt::JsonValue next = cursorValue(m_text, std::clamp(anchor, 0, length), std::clamp(head, 0, length));
    // Publishing only on change avoids a new awareness clock and broadcast for every repeated
    // selection.
    if (!current || !(*current == next))
        m_awareness->setLocalStateField("cursor", next);
}

int SlateTextBinding::undo()
{
    // The history writes the shared text under m_undoOrigin, and onTextChanged then draws the
    // result into the document.
    const auto caret = m_history.undo(m_doc, &m_undoOrigin);
    emit undoStateChanged();
    return caret ? int(*caret) : -1;
}

int SlateTextBinding::redo()
{
    const auto caret = m_history.redo(m_doc, &m_undoOrigin);
    emit undoStateChanged();
    return caret ? int(*caret) : -1;
}

void SlateTextBinding::refreshRemoteCursors()
{
    if (!m_cursors || !m_awareness)
        return;
    const int length = int(m_mirror.size());
    QList<RemoteCursor> cursors;
    for (const auto &[client, state] : m_awareness->states()) {
        // This client's own cursor is not drawn as a remote one.
        if (client == m_awareness->clientId())
            continue;
        const crdt::JsonValue *cursor = state.find("cursor");
        // A withdrawn cursor is null, and a null cursor is skipped here.
        if (!cursor || cursor->kind() != crdt::JsonValue::Kind::Object)
            continue;
        const auto anchor = resolve(m_text, cursor->find("anchor"), length);
        const auto head = resolve(m_text, cursor->find("head"), length);
        // A cursor is shown only when both its ends resolve.
        if (!anchor || !head)
            continue;
        const crdt::JsonValue *user = state.find("user");
        const bool hasUser = user && user->kind() == crdt::JsonValue::Kind::Object;
        RemoteCursor c;
        c.clientId = client;
        c.name = RemoteCursorModel::displayName(hasUser ? jsonString(user->find("name")) : QVariant());
        c.color = RemoteCursorModel::displayColor(hasUser ? jsonString(user->find("color")) : QVariant(),
                                                  QColor(QString::fromLatin1(REMOTE_CURSOR_DEFAULT_COLOR)));
        QColor light = c.color;
        // When no colorLight is given, the fallback is the main colour at alpha 0x33.
        light.setAlpha(0x33);
        c.colorLight =
            RemoteCursorModel::displayColor(hasUser ? jsonString(user->find("colorLight")) : QVariant(), light);
        c.anchor = *anchor;
        c.head = *head;
        cursors.append(c);
    }
    // The model gets the complete list each time, replacing the previous one.
    m_cursors->setCursors(cursors);
    emit remoteCursorsChanged();
}

} // namespace vantu::slate
