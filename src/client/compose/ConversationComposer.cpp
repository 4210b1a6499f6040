/*
 * Holds one conversation's composer state: the Markdown the editor reports, the attachment tray,
 * the draft for the current channel or thread, and typing notifications. Changing the session, the
 * draft store or the conversation ends in followConversation, which saves the old draft, clears
 * the text and tray, and loads the new draft. Generation counters drop draft answers and
 * failed-send answers that arrive for a conversation or store no longer current. send hands text
 * and files to the outbox or an injected enqueue function, then clears the composer; the text
 * comes back if storing fails.
 */
#include "compose/ConversationComposer.h"

#include "app/UserSession.h"
#include "app/WorkspaceRuntime.h"
#include "compose/AttachmentRules.h"
#include "data/DraftStore.h"
#include "data/OutboxRunner.h"
#include "realtime/TypingThrottle.h"

#include <QCoreApplication>

namespace vantu::compose {

ConversationComposer::ConversationComposer(QObject *parent)
    : QObject(parent)
    , m_typing(std::make_unique<realtime::TypingThrottle>())
    , m_tray(this)
{
    // Files alone make a message sendable, so any change in the tray's count recomputes canSend.
    connect(&m_tray, &AttachmentTray::countChanged, this, &ConversationComposer::updateCanSend);
    // A program that quits keeps what was being written.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ConversationComposer::saveDraft);
}

ConversationComposer::~ConversationComposer()
{
    // Destruction also saves the draft, with the same conditions as saveDraft applies.
    saveDraft();
}

void ConversationComposer::setSession(app::UserSession *session)
{
    if (m_session == session)
        return;
    // Drops the old workspace's connection so that a chat socket change in the previous session no
    // longer retargets typing.
    if (m_session)
        disconnect(&m_session->workspace(), nullptr, this, nullptr);
    m_session = session;
    if (session) {
        connect(&session->workspace(), &app::WorkspaceRuntime::chatSocketChanged, this,
                &ConversationComposer::followChatSocket);
    }
    // This is called even when the session is null, so the typing throttle loses its provider too.
    followChatSocket();
    emit sessionChanged();
    // drafts() falls back to the session's store, so a new session can mean a different store to
    // load from.
    restartDraftLoad();
}

void ConversationComposer::followChatSocket()
{
    m_typing->setProvider(m_session ? m_session->workspace().chatSocket() : nullptr);
}

void ConversationComposer::setDraftStore(data::DraftStore *drafts)
{
    m_drafts = drafts;
    restartDraftLoad();
}

data::DraftStore *ConversationComposer::drafts() const
{
    // An explicitly set store takes precedence over the session's.
    if (m_drafts)
        return m_drafts;
    return m_session ? m_session->draftsPointer() : nullptr;
}

void ConversationComposer::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    emit orgIdChanged();
}

void ConversationComposer::setChannelId(const QString &channelId)
{
    if (m_channelId == channelId)
        return;
    m_channelId = channelId;
    emit channelIdChanged();
    followConversation();
}

void ConversationComposer::setParentMessageId(const QString &parentMessageId)
{
    if (m_parentMessageId == parentMessageId)
        return;
    m_parentMessageId = parentMessageId;
    emit parentMessageIdChanged();
    followConversation();
}

void ConversationComposer::setConversation(const QString &orgId, const QString &channelId,
                                           const QString &parentMessageId)
{
    // The flag makes the setters' own followConversation calls return early, so the draft switch
    // happens once, after all ids are set, and never for a mix of new and old ids.
    m_settingConversation = true;
    setOrgId(orgId);
    setParentMessageId(parentMessageId);
    setChannelId(channelId);
    m_settingConversation = false;
    followConversation();
}

void ConversationComposer::followConversation()
{
    if (m_settingConversation)
        return;
    // The ids are compared with those the current draft belongs to. Repeated calls for the same
    // pair only retry a load that has not started.
    if (m_draftChannelId != m_channelId || m_draftParentId != m_parentMessageId) {
        // The draft is saved first, while m_draftChannelId and m_text still describe the
        // conversation being left.
        saveDraft();
        ++m_loadGeneration; // an answer still on its way belongs to the conversation left
        // This makes a failed send from the old conversation leave this one's text alone (see
        // enqueue).
        ++m_conversationGeneration;
        m_loadStarted = false;
        setDraftLoaded(false);
        m_draftChannelId = m_channelId;
        m_draftParentId = m_parentMessageId;
        m_tray.clear();
        // contentReplaced is only emitted when there was text, so listeners showing it clear their
        // copy.
        if (!m_text.isEmpty()) {
            setText(QString());
            emit contentReplaced(QString());
        }
    }
    // A load that could not start earlier, because there was no store or no channel, is retried on
    // each call.
    if (!m_loadStarted)
        loadDraft();
}

void ConversationComposer::restartDraftLoad()
{
    // Another store: what the previous one had loaded, or may still answer, is not this one's.
    ++m_loadGeneration;
    m_loadStarted = false;
    setDraftLoaded(false);
    followConversation();
}

void ConversationComposer::loadDraft()
{
    data::DraftStore *store = drafts();
    // Without a store or a channel nothing loads and m_loadStarted stays false, so a later call
    // retries. draftLoaded also stays false, which keeps saveDraft from writing.
    if (!store || m_draftChannelId.isEmpty())
        return;
    m_loadStarted = true;
    // Each load takes a new generation. An answer whose generation is no longer current is
    // ignored, whether the conversation changed, the store changed or another load started.
    const quint64 generation = ++m_loadGeneration;
    store->load(m_draftChannelId, m_draftParentId, this, [this, generation](const QString &body) {
        if (generation != m_loadGeneration)
            return;
        // An empty draft still counts as loaded, which is what lets saveDraft write from now on.
        setDraftLoaded(true);
        // Text typed while the draft was on its way is the user's newer word.
        if (body.isEmpty() || !m_text.isEmpty())
            return;
        setText(body);
        emit contentReplaced(body);
    });
}

void ConversationComposer::saveDraft()
{
    data::DraftStore *store = drafts();
    // Nothing is saved before the draft has answered, so the still-empty editor cannot overwrite a
    // stored draft.
    if (!store || !m_draftLoaded || m_draftChannelId.isEmpty())
        return;
    store->save(m_orgId, m_draftChannelId, m_draftParentId, m_text);
}

void ConversationComposer::editorChanged(const QString &markdown)
{
    setText(markdown);
    // Every editor change both updates the text and feeds the typing throttle for the current
    // channel and thread.
    m_typing->contentChanged(m_channelId, m_parentMessageId);
}

bool ConversationComposer::send()
{
    const QList<api::UploadFile> files = m_tray.uploadFiles();
    // For text "  " with one file "a.png" the body is "a.png". With no text and no files the body
    // is empty and nothing is sent.
    const QString body = messageBodyFor(m_text, files.isEmpty() ? QString() : files.first().fileName);
    // Without an injected enqueue function a session is required, because enqueue then uses its
    // outbox.
    if (body.isEmpty() || m_channelId.isEmpty() || (!m_enqueue && !m_session))
        return false;
    // The draft is discarded and the composer cleared without waiting for the outbox's answer; a
    // later failure is handled by the callback built in enqueue.
    enqueue({m_orgId, m_channelId, m_parentMessageId, body, files});
    if (data::DraftStore *store = drafts())
        store->discard(m_channelId, m_parentMessageId);
    m_tray.clear();
    setText(QString());
    emit sent();
    return true;
}

void ConversationComposer::enqueue(const data::OutboxMessage &message)
{
    // Captured so the callback can tell whether the user has since moved to another conversation.
    const quint64 conversation = m_conversationGeneration;
    // A QPointer is used because the answer may arrive after the composer is destroyed, in which
    // case the callback does nothing.
    const QPointer<ConversationComposer> self(this);
    auto stored = [self, conversation, body = message.body](bool ok) {
        // On success nothing more is needed, since the text was already cleared in send.
        if (ok || !self)
            return;
        // sendFailed is emitted for every failure, even when the text is not put back.
        emit self->sendFailed();
        // The text comes back when nothing new has been written since, and only to its own
        // conversation.
        if (self->m_conversationGeneration != conversation || !self->m_text.isEmpty())
            return;
        self->setText(body);
        emit self->contentReplaced(body);
    };
    if (m_enqueue) {
        m_enqueue(message, stored);
        return;
    }
    // Only the outcome's ok flag is passed on to the shared callback.
    m_session->outbox().enqueueMessage(message, this,
                                       [stored](const data::OutboxEnqueued &outcome) { stored(outcome.ok); });
}

void ConversationComposer::addFiles(const QList<QUrl> &files)
{
    for (const QUrl &url : files) {
        // A non-local URL is passed on in its string form. Each refused file emits its own
        // fileRefused while the other files are still added.
        const QString refusal = m_tray.addFile(url.isLocalFile() ? url.toLocalFile() : url.toString());
        if (!refusal.isEmpty())
            emit fileRefused(refusal);
    }
}

void ConversationComposer::setText(const QString &text)
{
    // Unchanged text emits nothing and skips the canSend check.
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    updateCanSend();
}

void ConversationComposer::setDraftLoaded(bool loaded)
{
    if (m_draftLoaded == loaded)
        return;
    m_draftLoaded = loaded;
    emit draftLoadedChanged();
}

void ConversationComposer::updateCanSend()
{
    // Whitespace-only text alone cannot send, matching messageBodyFor, but any attached file can.
    const bool can = !m_text.trimmed().isEmpty() || m_tray.rowCount() > 0;
    if (can == m_canSend)
        return;
    m_canSend = can;
    emit canSendChanged();
}

} // namespace vantu::compose
