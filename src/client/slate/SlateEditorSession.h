// One open slate in an editor: attaches the code-session stream for (organisation, session),
// binds the editor's document to the stream's shared text whenever both exist, and offers the
// editor its aids (undo and redo of its own edits, search, brackets). A change of slate, or the
// end of this object, ends the binding first and then the stream.
#pragma once

#include "app/ClientCore.h"
#include "realtime/CodeSessionStream.h"
#include "slate/RemoteCursorModel.h"
#include "slate/SlateTextBinding.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>
#include <QVariantList>

#include <memory>

namespace vantu::slate {

class SlateEditorSession : public QObject
{
    Q_OBJECT
    // Where the access token and the server address come from.
    Q_PROPERTY(vantu::app::ClientCore *core READ core WRITE setCore NOTIFY coreChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
    // "connecting", "synced" or "offline".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
    // The editor shows the shared text (a stream and a document are attached).
    Q_PROPERTY(bool bound READ bound NOTIFY boundChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoStateChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY undoStateChanged)
    Q_PROPERTY(vantu::slate::RemoteCursorModel *remoteCursors READ remoteCursors CONSTANT)
public:
    explicit SlateEditorSession(QObject *parent = nullptr);
    ~SlateEditorSession() override;

    app::ClientCore *core() const { return m_core; }
    void setCore(app::ClientCore *core);
    // Without a core (tests): where tokens and the server come from.
    void setStreamSource(realtime::CodeSessionStream::TokenSource token, const QString &wsBaseUrl);

    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &sessionId);
    // The editor's document; the session never owns it.
    QTextDocument *document() const { return m_document; }
    void setDocument(QTextDocument *document);

    QString status() const;
    bool connected() const;
    bool bound() const { return m_binding != nullptr; }
    bool canUndo() const { return m_binding && m_binding->canUndo(); }
    bool canRedo() const { return m_binding && m_binding->canRedo(); }
    RemoteCursorModel *remoteCursors() { return &m_cursors; }
    realtime::CodeSessionStream *stream() const { return m_stream.get(); }
    SlateTextBinding *binding() const { return m_binding.get(); }

    // Binds the editor to a document owned elsewhere instead of a stream (a preview, a bench);
    // null goes back to the stream's document. Both must outlive their use here.
    void useLocalDocument(crdt::Doc *doc, crdt::Awareness *awareness);

    Q_INVOKABLE void setSelection(int anchor, int head, bool focused);
    // The caret place after the step, or −1.
    Q_INVOKABLE int undo();
    Q_INVOKABLE int redo();
    // [bracket, partner] around the caret, or [].
    Q_INVOKABLE QVariantList bracketPair(int caret) const;
    // {kind: "pair" | "step", text, caret} for a typed character, or {} when it is typed as is.
    Q_INVOKABLE QVariantMap typingAid(const QString &typed, int selectionStart, int selectionEnd) const;
    Q_INVOKABLE bool isEmptyPairAt(int caret) const;
    Q_INVOKABLE int find(const QString &query, int from, bool backwards) const;
    Q_INVOKABLE int countMatches(const QString &query) const;

signals:
    void coreChanged();
    void orgIdChanged();
    void sessionIdChanged();
    void statusChanged();
    void boundChanged();
    void undoStateChanged();
    void remoteCursorsChanged();

private:
    void reattach();
    void rebind();
    void unbind();
    QString text() const;

    QPointer<app::ClientCore> m_core;
    QString m_orgId;
    QString m_sessionId;
    QPointer<QTextDocument> m_document;
    crdt::Doc *m_localDoc = nullptr;
    crdt::Awareness *m_localAwareness = nullptr;
    RemoteCursorModel m_cursors;
    // The stream outlives the binding that reads its document.
    std::unique_ptr<realtime::CodeSessionStream> m_stream;
    std::unique_ptr<SlateTextBinding> m_binding;
};

} // namespace vantu::slate
