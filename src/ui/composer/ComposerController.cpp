/*
 * Drives the message composer: text, attachment tray, a draft per channel and parent message,
 * typing notices and hand-off to the outbox. Draft work waits for componentComplete. After that,
 * switching channel or parent message saves the old draft and clears the composer, and a new
 * session or draft store restarts the load; a generation counter discards answers from superseded
 * loads. A draft is saved only after its load has answered, so an empty composer never overwrites
 * a draft still on its way.
 */
#include "ComposerController.h"

#include "ComposerRules.h"
#include "ToastHost.h"

#include "app/UserSession.h"
#include "data/DraftStore.h"
#include "data/OutboxRunner.h"
#include "realtime/TypingThrottle.h"

#include <QCoreApplication>

namespace vantu::ui {

ComposerController::ComposerController(QObject *parent)
    : QObject(parent)
    , m_typing(std::make_unique<realtime::TypingThrottle>())
    , m_tray(this)
{
    // Adding or removing attachments can change canSend.
    connect(&m_tray, &AttachmentTray::countChanged, this, &ComposerController::updateCanSend);
    // A program that quits keeps what was being written.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ComposerController::saveDraft);
}

ComposerController::~ComposerController()
{
    // Also saves on destruction; saveDraft does nothing if no draft was loaded.
    saveDraft();
}

void ComposerController::classBegin()
{
    m_complete = false;
}

void ComposerController::componentComplete()
{
    // Setters called during QML creation skip draft work until here, so the first load uses the
    // final channel and parent.
    m_complete = true;
    followConversation();
}

void ComposerController::setSession(app::UserSession *session)
{
    if (m_session == session)
        return;
    m_session = session;
    emit sessionChanged();
    restartDraftLoad();
}

void ComposerController::setDraftStore(data::DraftStore *drafts)
{
    // No equality check: every call restarts the load. A store set here wins over the session's.
    m_drafts = drafts;
    restartDraftLoad();
}

data::DraftStore *ComposerController::drafts() const
{
    if (m_drafts)
        return m_drafts;
    // The session's store is used only when none was set directly.
    return m_session ? m_session->draftsPointer() : nullptr;
}

realtime::ChatSocketProvider *ComposerController::chatSocket() const
{
    return m_typing->provider();
}

void ComposerController::setChatSocket(realtime::ChatSocketProvider *socket)
{
    if (m_typing->provider() == socket)
        return;
    m_typing->setProvider(socket);
    emit chatSocketChanged();
}

void ComposerController::setToasts(ToastHost *toasts)
{
    if (m_toasts == toasts)
        return;
    m_toasts = toasts;
    emit toastsChanged();
}

void ComposerController::setOrgId(const QString &orgId)
{
    if (m_orgId == orgId)
        return;
    m_orgId = orgId;
    emit orgIdChanged();
}

void ComposerController::setChannelId(const QString &channelId)
{
    if (m_channelId == channelId)
        return;
    m_channelId = channelId;
    emit channelIdChanged();
    followConversation();
}

void ComposerController::setParentMessageId(const QString &parentMessageId)
{
    if (m_parentMessageId == parentMessageId)
        return;
    m_parentMessageId = parentMessageId;
    emit parentMessageIdChanged();
    followConversation();
}

void ComposerController::followConversation()
{
    if (!m_complete)
        return;
    // m_draftChannelId and m_draftParentId name the conversation the text and draft belong to;
    // they lag the properties until this point.
    if (m_draftChannelId != m_channelId || m_draftParentId != m_parentMessageId) {
        // Saved under the old ids with the current text, before they are replaced.
        saveDraft();
        ++m_loadGeneration; // an answer still on its way belongs to the conversation left
        m_loadStarted = false;
        setDraftLoaded(false);
        m_draftChannelId = m_channelId;
        m_draftParentId = m_parentMessageId;
        m_tray.clear();
        if (!m_text.isEmpty()) {
            setText(QString());
            // Tells the editor to show the empty text; emitted only when there was text.
            emit contentReplaced(QString());
        }
    }
    // loadDraft may return without starting, leaving m_loadStarted false so the next call tries
    // again.
    if (!m_loadStarted)
        loadDraft();
}

void ComposerController::restartDraftLoad()
{
    // Another store: what the previous one had loaded, or may still answer, is not this one's.
    ++m_loadGeneration;
    m_loadStarted = false;
    setDraftLoaded(false);
    followConversation();
}

void ComposerController::loadDraft()
{
    data::DraftStore *store = drafts();
    // Without a store or a channel nothing starts.
    if (!store || m_draftChannelId.isEmpty())
        return;
    m_loadStarted = true;
    // The callback keeps this value; any later restart or switch bumps the counter and the answer
    // is dropped.
    const quint64 generation = ++m_loadGeneration;
    store->load(m_draftChannelId, m_draftParentId, this, [this, generation](const QString &body) {
        if (generation != m_loadGeneration)
            return;
        // Marked loaded even for an empty draft, which lets saveDraft write from now on.
        setDraftLoaded(true);
        // Text typed while the draft was on its way is the user's newer word.
        if (body.isEmpty() || !m_text.isEmpty())
            return;
        setText(body);
        emit contentReplaced(body);
    });
}

void ComposerController::saveDraft()
{
    data::DraftStore *store = drafts();
    if (!store || !m_draftLoaded || m_draftChannelId.isEmpty())
        return;
    // The current text is saved as it is, even when empty.
    store->save(m_orgId, m_draftChannelId, m_draftParentId, m_text);
}

void ComposerController::editorChanged(const QString &markdown)
{
    setText(markdown);
    // Typing notices go to the current properties, not the draft's ids.
    m_typing->contentChanged(m_channelId, m_parentMessageId);
}

bool ComposerController::send()
{
    const QList<api::UploadFile> files = m_tray.uploadFiles();
    // The body is built from the text and the first file's name; an empty result means nothing to
    // send.
    const QString body = messageBodyFor(m_text, files.isEmpty() ? QString() : files.first().fileName);
    if (body.isEmpty() || m_channelId.isEmpty())
        return false;
    const data::OutboxMessage message{m_orgId, m_channelId, m_parentMessageId, body, files};
    // When set, m_enqueue replaces the outbox and no failure is reported.
    if (m_enqueue) {
        m_enqueue(message);
    } else if (m_session) {
        m_session->outbox().enqueueMessage(message, this, [this, body](const data::OutboxEnqueued &outcome) {
            // Only failures need handling; success has already cleared the composer.
            if (outcome.ok)
                return;
            showError(QStringLiteral("Couldn't send that message."));
            // The text comes back when nothing new has been written since.
            if (m_text.isEmpty()) {
                setText(body);
                emit contentReplaced(body);
            }
        });
    } else {
        return false;
    }
    // The draft is discarded right away, before the outbox answers.
    if (data::DraftStore *store = drafts())
        store->discard(m_channelId, m_parentMessageId);
    m_tray.clear();
    setText(QString());
    emit sent();
    return true;
}

void ComposerController::addFiles(const QList<QUrl> &files)
{
    for (const QUrl &url : files) {
        // File URLs become local paths, others stay as URL text; each refusal is shown on its own
        // and later files are still tried.
        const QString refusal = m_tray.addFile(url.isLocalFile() ? url.toLocalFile() : url.toString());
        if (!refusal.isEmpty())
            showError(refusal);
    }
}

void ComposerController::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    updateCanSend();
}

void ComposerController::setDraftLoaded(bool loaded)
{
    if (m_draftLoaded == loaded)
        return;
    m_draftLoaded = loaded;
    emit draftLoadedChanged();
}

bool ComposerController::canSend() const
{
    return m_canSend;
}

void ComposerController::updateCanSend()
{
    // Whitespace-only text can't send alone, but any attachment can.
    const bool can = !m_text.trimmed().isEmpty() || m_tray.rowCount() > 0;
    if (can == m_canSend)
        return;
    m_canSend = can;
    emit canSendChanged();
}

void ComposerController::showError(const QString &text)
{
    // Without a toast host the error is not shown.
    if (m_toasts)
        m_toasts->error(text);
}

} // namespace vantu::ui
