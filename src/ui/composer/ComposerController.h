// What a composer does besides editing: holds the text the editor reports, the attachment tray,
// sends through the outbox, keeps the draft of its conversation and reports typing.
//
// Drafts: the conversation's draft is loaded when the composer gets its channel (or thread); it is
// saved when the composer leaves that conversation or goes away, and on saveDraft() (the window
// hidden, the program quitting), but only once the load has answered, so a slow load is never
// overwritten by a composer that closed before the stored text reached it. Nothing is saved while
// typing; sending discards the draft.
#pragma once

#include "AttachmentTray.h"
#include "ToastHost.h"

#include "app/UserSession.h"
#include "data/DraftStore.h"
#include "data/OutboxEntry.h"
#include "realtime/ChatSocketProvider.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vantu::realtime {
class TypingThrottle;
}

namespace vantu::ui {

class ComposerController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(
        vantu::realtime::ChatSocketProvider *chatSocket READ chatSocket WRITE setChatSocket NOTIFY chatSocketChanged)
    Q_PROPERTY(vantu::ui::ToastHost *toasts READ toasts WRITE setToasts NOTIFY toastsChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelIdChanged)
    Q_PROPERTY(QString parentMessageId READ parentMessageId WRITE setParentMessageId NOTIFY parentMessageIdChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool draftLoaded READ draftLoaded NOTIFY draftLoadedChanged)
    Q_PROPERTY(vantu::ui::AttachmentTray *tray READ tray CONSTANT)
public:
    using Enqueue = std::function<void(const data::OutboxMessage &message)>;

    explicit ComposerController(QObject *parent = nullptr);
    // Saves the draft of the conversation (once loaded).
    ~ComposerController() override;

    void classBegin() override;
    void componentComplete() override;

    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);
    // Where drafts go; the session's store unless set (tests).
    void setDraftStore(data::DraftStore *drafts);
    // Where messages go; the session's outbox unless set (tests).
    void setEnqueue(Enqueue enqueue) { m_enqueue = std::move(enqueue); }
    realtime::ChatSocketProvider *chatSocket() const;
    void setChatSocket(realtime::ChatSocketProvider *socket);
    realtime::TypingThrottle &typingThrottle() { return *m_typing; }
    ToastHost *toasts() const { return m_toasts; }
    void setToasts(ToastHost *toasts);

    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId);
    QString parentMessageId() const { return m_parentMessageId; }
    void setParentMessageId(const QString &parentMessageId);

    QString text() const { return m_text; }
    bool canSend() const;
    bool draftLoaded() const { return m_draftLoaded; }
    AttachmentTray *tray() { return &m_tray; }

    // The editor's content changed (typed, deleted, pasted, an emoji or a mention inserted, or
    // cleared after a send): the new text, and a typing report.
    Q_INVOKABLE void editorChanged(const QString &markdown);
    // Sends the text and the tray's files; false when there was nothing to send.
    Q_INVOKABLE bool send();
    // Adds picked files in order; each one over the size limit is refused with a toast.
    Q_INVOKABLE void addFiles(const QList<QUrl> &files);
    Q_INVOKABLE void removeFile(const QString &localId) { m_tray.remove(localId); }
    // Stores the current text as the draft now (window hidden, program quitting).
    Q_INVOKABLE void saveDraft();

signals:
    void sessionChanged();
    void chatSocketChanged();
    void toastsChanged();
    void orgIdChanged();
    void channelIdChanged();
    void parentMessageIdChanged();
    void textChanged();
    void canSendChanged();
    void draftLoadedChanged();
    // The editor is to show this text without reporting a change (a restored draft, or an empty
    // editor for another conversation).
    void contentReplaced(const QString &markdown);
    // A message went to the outbox: the editor is to be cleared.
    void sent();

private:
    // Leaves the conversation whose draft is loaded (saving it) and loads the current one's.
    void followConversation();
    void restartDraftLoad();
    void loadDraft();
    void setText(const QString &text);
    void setDraftLoaded(bool loaded);
    void updateCanSend();
    void showError(const QString &text);
    data::DraftStore *drafts() const;

    QPointer<app::UserSession> m_session;
    QPointer<data::DraftStore> m_drafts;
    QPointer<ToastHost> m_toasts;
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
    bool m_complete = true;

    QString m_text;
    bool m_canSend = false;
};

} // namespace vantu::ui
