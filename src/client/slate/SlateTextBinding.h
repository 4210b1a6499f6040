// Binds an editor's plain-text QTextDocument to a slate's shared text "content": the document
// starts from the text, follows remote changes as minimal edits (cursors in the document keep
// their places), and turns every local edit into a change of the shared text. The local
// selection goes out as the awareness field `cursor`; other clients' cursors come back resolved
// to document positions. Undo and redo cover only this editor's own edits.
//
// Invariant: the document's text equals the shared text unit for unit, line breaks of either
// kind counting as one unit each; `m_mirror` is the shared text as the document last saw it.
#pragma once

#include "slate/RemoteCursorModel.h"
#include "slate/SlateUndoHistory.h"

#include <Crdt.h>
#include <QObject>
#include <QPointer>
#include <QTextDocument>

namespace vantu::slate {

class SlateTextBinding : public QObject
{
    Q_OBJECT
public:
    // `doc` and `awareness` must outlive the binding (null awareness: no cursors). The document
    // is filled with the shared text at once and loses its own undo history.
    SlateTextBinding(QTextDocument *document, crdt::Doc &doc, crdt::Awareness *awareness,
                     RemoteCursorModel *cursors = nullptr, QObject *parent = nullptr);
    ~SlateTextBinding() override;

    QTextDocument *document() const { return m_document; }
    // The shared text as the document shows it.
    const QString &text() const { return m_mirror; }

    // The editor's selection (anchor, head: document positions); published while focused, and
    // withdrawn (`cursor` null) when focus goes.
    void setLocalSelection(int anchor, int head, bool focused);

    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    // Where the caret belongs after the step, or −1 when there was nothing to do.
    int undo();
    int redo();

signals:
    void undoStateChanged();
    // The remote cursors moved or changed (also after every text change).
    void remoteCursorsChanged();

private:
    void onContentsChange(int position, int removed, int added);
    void onTextChanged(const std::vector<crdt::TextDelta> &delta, const void *origin);
    void applyToDocument(const std::vector<crdt::TextDelta> &delta);
    void resyncFromDocument();
    void publishLocalChange(int at, int removedLength, const QString &inserted);
    QString documentText(int from, int to) const;
    void refreshRemoteCursors();

    QPointer<QTextDocument> m_document;
    crdt::Doc &m_doc;
    crdt::Text m_text;
    crdt::Awareness *m_awareness;
    QPointer<RemoteCursorModel> m_cursors;
    SlateUndoHistory m_history;
    QString m_mirror;
    bool m_applyingRemote = false;
    uint64_t m_textObserver = 0;
    uint64_t m_awarenessObserver = 0;
    // Origins of the transactions this binding starts: typing (already in the document) and
    // undo/redo (to be drawn like a remote change).
    const char m_typingOrigin = 0;
    const char m_undoOrigin = 0;
};

} // namespace vantu::slate
