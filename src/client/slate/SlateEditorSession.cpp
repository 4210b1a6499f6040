/*
 * Keeps the editor's document bound to shared text. The stream supplies the shared doc and
 * awareness for the current orgId and sessionId, and rebind() builds a SlateTextBinding whenever a
 * doc and an editor document both exist. Each change that could leave the binding reading a stale
 * doc or document (new stream, new ids, new document, a local doc, or the stream's own
 * streamChanged) ends the binding with unbind() before anything else and then builds it again. The
 * editing aids hand the binding's text to the CodeEditing rules; unbound, they see an empty text.
 */
#include "slate/SlateEditorSession.h"

#include "app/ClientCore.h"
#include "realtime/CodeSessionProvider.h"
#include "session/TokenStore.h"
#include "slate/CodeEditing.h"

namespace vantu::slate {

SlateEditorSession::SlateEditorSession(QObject *parent)
    : QObject(parent)
{
}

SlateEditorSession::~SlateEditorSession()
{
    // The binding ends before the stream whose document it reads.
    unbind();
    m_stream.reset();
}

void SlateEditorSession::setCore(app::ClientCore *core)
{
    // The same core again changes nothing and creates no new stream; a null core keeps the stream
    // already there.
    if (core == m_core)
        return;
    m_core = core;
    if (core) {
        // The stream keeps the token source and can outlive the core; the guarded pointer yields
        // an empty token once the core is gone.
        QPointer<app::ClientCore> guard(core);
        setStreamSource([guard] { return guard ? guard->tokens().accessToken() : QString(); },
                        core->config().wsBaseUrl());
    }
    emit coreChanged();
}

void SlateEditorSession::setStreamSource(realtime::CodeSessionStream::TokenSource token, const QString &wsBaseUrl)
{
    // The old binding reads the old stream's doc, so it ends before that stream is replaced.
    unbind();
    m_stream = std::make_unique<realtime::CodeSessionStream>(std::move(token));
    m_stream->setWsBaseUrl(wsBaseUrl);
    connect(m_stream.get(), &realtime::CodeSessionStream::statusChanged, this, &SlateEditorSession::statusChanged);
    // When the stream changes its document, the binding is rebuilt on the new one.
    connect(m_stream.get(), &realtime::CodeSessionStream::streamChanged, this, &SlateEditorSession::rebind);
    emit statusChanged();
    reattach();
}

void SlateEditorSession::setOrgId(const QString &orgId)
{
    if (orgId == m_orgId)
        return;
    m_orgId = orgId;
    emit orgIdChanged();
    reattach();
}

void SlateEditorSession::setSessionId(const QString &sessionId)
{
    if (sessionId == m_sessionId)
        return;
    m_sessionId = sessionId;
    emit sessionIdChanged();
    reattach();
}

void SlateEditorSession::setDocument(QTextDocument *document)
{
    if (document == m_document)
        return;
    // The old binding writes into the old document, so it ends before the switch.
    unbind();
    m_document = document;
    rebind();
}

QString SlateEditorSession::status() const
{
    return m_stream ? m_stream->status() : QString::fromLatin1(realtime::CODE_SESSION_STATUS_CONNECTING);
}

bool SlateEditorSession::connected() const
{
    return m_stream && m_stream->connected();
}

void SlateEditorSession::reattach()
{
    if (!m_stream)
        return;
    // The binding reads the stream's document: it goes before the stream lets go of it.
    unbind();
    // Either id empty means no slate, so the stream detaches instead of attaching.
    if (m_orgId.isEmpty() || m_sessionId.isEmpty())
        m_stream->detach();
    else
        m_stream->attach(m_orgId, m_sessionId);
    rebind();
}

void SlateEditorSession::useLocalDocument(crdt::Doc *doc, crdt::Awareness *awareness)
{
    unbind();
    m_localDoc = doc;
    m_localAwareness = awareness;
    rebind();
}

void SlateEditorSession::rebind()
{
    unbind();
    // A local doc, when set, takes the place of the stream's, together with its awareness, which
    // may be null.
    crdt::Doc *doc = m_localDoc ? m_localDoc : (m_stream ? m_stream->ydoc() : nullptr);
    crdt::Awareness *awareness = m_localDoc ? m_localAwareness : (m_stream ? m_stream->awareness() : nullptr);
    // With either side missing there is no binding and bound stays false.
    if (!doc || !m_document)
        return;
    m_binding = std::make_unique<SlateTextBinding>(m_document, *doc, awareness, &m_cursors);
    connect(m_binding.get(), &SlateTextBinding::undoStateChanged, this, &SlateEditorSession::undoStateChanged);
    connect(m_binding.get(), &SlateTextBinding::remoteCursorsChanged, this, &SlateEditorSession::remoteCursorsChanged);
    emit boundChanged();
    emit undoStateChanged();
}

void SlateEditorSession::unbind()
{
    // Signals go out only when a binding actually ended, so repeated unbind calls stay quiet.
    if (!m_binding)
        return;
    m_binding.reset();
    emit boundChanged();
    emit undoStateChanged();
}

QString SlateEditorSession::text() const
{
    return m_binding ? m_binding->text() : QString();
}

void SlateEditorSession::setSelection(int anchor, int head, bool focused)
{
    if (m_binding)
        m_binding->setLocalSelection(anchor, head, focused);
}

int SlateEditorSession::undo()
{
    // −1 when unbound, the same value the binding's result uses for no caret place.
    return m_binding ? m_binding->undo() : -1;
}

int SlateEditorSession::redo()
{
    return m_binding ? m_binding->redo() : -1;
}

QVariantList SlateEditorSession::bracketPair(int caret) const
{
    // Positions refer to the binding's text; unbound, the text is empty and no pair is found.
    const auto pair = matchBracket(text(), caret);
    return pair ? QVariantList{pair->first, pair->second} : QVariantList{};
}

QVariantMap SlateEditorSession::typingAid(const QString &typed, int selectionStart, int selectionEnd) const
{
    // Only a single UTF-16 unit is handled; anything longer, such as a surrogate pair, is typed as
    // is.
    if (typed.size() != 1)
        return {};
    const auto aid = slate::typingAid(text(), typed.front(), selectionStart, selectionEnd);
    if (!aid)
        return {};
    return {{QStringLiteral("kind"),
             aid->kind == TypingAid::Kind::StepOver ? QStringLiteral("step") : QStringLiteral("pair")},
            {QStringLiteral("text"), aid->text},
            {QStringLiteral("caret"), aid->caret}};
}

bool SlateEditorSession::isEmptyPairAt(int caret) const
{
    return slate::isEmptyPairAt(text(), caret);
}

int SlateEditorSession::find(const QString &query, int from, bool backwards) const
{
    return findText(text(), query, from, backwards);
}

int SlateEditorSession::countMatches(const QString &query) const
{
    return slate::countMatches(text(), query);
}

} // namespace vantu::slate
