// What a composer does for one conversation (a channel, or a thread under its first message)
// besides editing: holds the text the editor reports and the picked files, keeps the
// conversation's draft, sends through the outbox and reports typing. Failures are signals; the
// view words them.
//
// Drafts: the conversation's draft is loaded when the composer gets its channel (or thread); it is
// saved when the composer leaves that conversation or goes away, and on saveDraft() (the window
// hidden, the program quitting), but only once the load has answered, so a slow load is never
// overwritten by a composer that closed before the stored text reached it. Nothing is saved while
// typing; sending discards the draft.
#pragma once

#include "app/UserSession.h"
#include "compose/AttachmentTray.h"
#include "data/OutboxEntry.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace vantu::realtime {
class TypingThrottle;
}

namespace vantu::compose {

class ConversationComposer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelIdChanged)
    Q_PROPERTY(QString parentMessageId READ parentMessageId WRITE setParentMessageId NOTIFY parentMessageIdChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool draftLoaded READ draftLoaded NOTIFY draftLoadedChanged)
    Q_PROPERTY(vantu::compose::AttachmentTray *tray READ tray CONSTANT)
public:
    // Hands a message to the outbox; `stored` answers whether it was kept for sending.
    using Enqueue = std::function<void(const data::OutboxMessage &message, std::function<void(bool stored)> stored)>;

    explicit ConversationComposer(QObject *parent = nullptr);
    // Saves the draft of the conversation (once loaded).
    ~ConversationComposer() override;

    // The signed-in user's session: its drafts, its outbox, and the chat socket of its workspace.
    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);
    // Where drafts go; the session's unless set (tests).
    void setDraftStore(data::DraftStore *drafts);
    // Where messages go; the session's outbox unless set (tests).
    void setEnqueue(Enqueue enqueue) { m_enqueue = std::move(enqueue); }
    realtime::TypingThrottle &typingThrottle() { return *m_typing; }

    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId);
    QString parentMessageId() const { return m_parentMessageId; }
    void setParentMessageId(const QString &parentMessageId);
    // All three at once, so no other conversation is visited on the way.
    void setConversation(const QString &orgId, const QString &channelId, const QString &parentMessageId = {});

    QString text() const { return m_text; }
    bool canSend() const { return m_canSend; }
    bool draftLoaded() const { return m_draftLoaded; }
    AttachmentTray *tray() { return &m_tray; }

    // The editor's content changed (typed, deleted, pasted, an emoji or a mention inserted, or
    // cleared after a send): the new text, and a typing report.
    Q_INVOKABLE void editorChanged(const QString &markdown);
    // Sends the text and the tray's files; false when there was nothing to send.
    Q_INVOKABLE bool send();
    // Adds picked files in order; each one over the size limit (or unreadable) is refused.
    Q_INVOKABLE void addFiles(const QList<QUrl> &files);
    Q_INVOKABLE void removeFile(const QString &localId) { m_tray.remove(localId); }
    // Stores the current text as the draft now (window hidden, program quitting).
    Q_INVOKABLE void saveDraft();

signals:
    void sessionChanged();
    void orgIdChanged();
    void channelIdChanged();
    void parentMessageIdChanged();
    void textChanged();
    void canSendChanged();
    void draftLoadedChanged();
    // The editor is to show this text without reporting a change (a restored draft, the text of
    // a message the outbox refused, or an empty editor for another conversation).
    void contentReplaced(const QString &markdown);
    // A message went to the outbox: the editor is to be cleared.
    void sent();
    // The outbox could not keep the message; its text is back when nothing new was written.
    void sendFailed();
    // A picked file was not added; `reason` is the text to show ("big.bin is 25.0 MB — …").
    void fileRefused(const QString &reason);

private:
    // Leaves the conversation whose draft is loaded (saving it) and loads the current one's.
    void followConversation();
    void restartDraftLoad();
    void loadDraft();
    void enqueue(const data::OutboxMessage &message);
    void followChatSocket();
    void setText(const QString &text);
    void setDraftLoaded(bool loaded);
    void updateCanSend();
    data::DraftStore *drafts() const;

    QPointer<app::UserSession> m_session;
    QPointer<data::DraftStore> m_drafts;
    std::unique_ptr<realtime::TypingThrottle> m_typing;
    Enqueue m_enqueue;
    AttachmentTray m_tray;

    QString m_orgId;
    QString m_channelId;
    QString m_parentMessageId;
    // The conversation whose draft this composer holds (loading or loaded).
    QString m_draftChannelId;
    QString m_draftParentId;
    bool m_draftLoaded = false;
    bool m_loadStarted = false;
    quint64 m_loadGeneration = 0;
    // Counts the conversations visited, so an answer for one left is not applied to the next.
    quint64 m_conversationGeneration = 0;
    bool m_settingConversation = false;

    QString m_text;
    bool m_canSend = false;
};

} // namespace vantu::compose
