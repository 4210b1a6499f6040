#pragma once

#include "app/UserSession.h"
#include "channel/ChannelMentions.h"
#include "channel/MessageListModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vantu::api {
class Mutation;
class Query;
} // namespace vantu::api

namespace vantu::channel {

// One open conversation of the signed-in user: its channel record, members and message list
// (with the outbox's pending rows), filled from the cache database when nothing is cached yet,
// paged backwards on request, and marked as read up to the newest loaded message whenever that
// changes while the network is up. Everything starts again when the channel changes; the view
// binds to the properties and draws `rows`, whose changes arrive at most once per event-loop turn.
// Pinning, editing, deleting and removing an attachment are its operations, so their outcome
// reaches the view (and its one toast) whatever became of the row that asked.
class ChannelConversation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString orgId READ orgId WRITE setOrgId NOTIFY orgIdChanged)
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelIdChanged)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap channel READ channelMap NOTIFY channelChanged)
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY channelChanged)
    Q_PROPERTY(QVariantList members READ memberList NOTIFY membersChanged)
    // The signed-in user's membership record, empty when not listed.
    Q_PROPERTY(QVariantMap ownMembership READ ownMembershipMap NOTIFY membersChanged)
    // The channel's unread count when it was first read for this opening; not updated later.
    Q_PROPERTY(int unreadAtOpen READ unreadAtOpen NOTIFY unreadAtOpenChanged)
    Q_PROPERTY(bool hasMessages READ hasMessages NOTIFY listStateChanged)
    Q_PROPERTY(bool hasReachedStart READ hasReachedStart NOTIFY listStateChanged)
    Q_PROPERTY(bool fromCache READ fromCache NOTIFY listStateChanged)
    Q_PROPERTY(bool isFetching READ isFetching NOTIFY listStateChanged)
    Q_PROPERTY(vantu::channel::MessageListModel *rows READ rows CONSTANT)
    // Who the members are for the rows' mention chips.
    Q_PROPERTY(vantu::channel::ChannelMentions *mentions READ mentions CONSTANT)
    // The view's measures: how far above the viewport the older-history sentinel counts as seen,
    // and how long a highlighted message flashes (the first share of it held).
    Q_PROPERTY(double olderPageMargin READ olderPageMargin CONSTANT)
    Q_PROPERTY(int highlightFlashMs READ highlightFlashMs CONSTANT)
    Q_PROPERTY(double highlightHoldShare READ highlightHoldShare CONSTANT)
public:
    enum Scroll { ScrollNone, ScrollToDivider, ScrollToEnd };
    Q_ENUM(Scroll)
    enum NoticeKind { Success, Failure };
    Q_ENUM(NoticeKind)

    explicit ChannelConversation(QObject *parent = nullptr);
    ~ChannelConversation() override;

    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);
    QString orgId() const { return m_orgId; }
    void setOrgId(const QString &orgId);
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId);
    QString currentUserId() const;

    QJsonObject channel() const { return m_channel; }
    bool hasChannel() const { return !m_channel.isEmpty(); }
    QJsonArray members() const { return m_members; }
    ChannelMentions *mentions() { return &m_mentions; }
    QJsonObject ownMembership() const;
    QVariantMap channelMap() const { return m_channel.toVariantMap(); }
    QVariantList memberList() const { return m_members.toVariantList(); }
    QVariantMap ownMembershipMap() const { return ownMembership().toVariantMap(); }
    int unreadAtOpen() const { return m_unreadAtOpen; }
    bool hasMessages() const { return m_hasMessages; }
    bool hasReachedStart() const { return m_hasReachedStart; }
    bool fromCache() const { return m_fromCache; }
    bool isFetching() const { return m_isFetching; }
    MessageListModel *rows() { return &m_rows; }
    static double olderPageMargin() { return OLDER_PAGE_MARGIN_PX; }
    static int highlightFlashMs() { return HIGHLIGHT_FLASH_MS; }
    static double highlightHoldShare() { return HIGHLIGHT_HOLD_SHARE; }

    // Where the view scrolls after the channel, the presence of data, the newest message or the
    // last pending row changed, given what the view knows of itself.
    Q_INVOKABLE vantu::channel::ChannelConversation::Scroll scrollAfterChange(bool firstDataHandled,
                                                                              bool highlightLoaded,
                                                                              bool viewportAvailable,
                                                                              double distanceFromBottom) const;

    // Asks for the page before the oldest loaded message. Refused (false) while a request runs,
    // once the start is reached, with nothing loaded, or while only the offline cache is shown.
    Q_INVOKABLE bool loadOlder();
    // A server image path as an address to load (empty for none).
    Q_INVOKABLE QString mediaUrl(const QString &path) const;

    // Operations on a loaded message. Their outcome comes as notice() (the toast's text) and, for
    // edits and deletions, as editFinished() / deleteFinished(). Removing an attachment reports
    // nothing: on failure the attachment simply comes back.
    Q_INVOKABLE void setPinned(const QString &messageId, bool pinned);
    // Saves the body trimmed; false (and nothing sent) when that leaves nothing.
    Q_INVOKABLE bool editMessage(const QString &messageId, const QString &body);
    Q_INVOKABLE void deleteMessage(const QString &messageId);
    Q_INVOKABLE void removeAttachment(const QString &messageId, const QString &attachmentId);
    // Writes the message's Markdown to the system clipboard.
    Q_INVOKABLE void copyMessage(const QString &messageId);

signals:
    void sessionChanged();
    void orgIdChanged();
    void channelIdChanged();
    void channelChanged();
    void membersChanged();
    void unreadAtOpenChanged();
    void listStateChanged();
    // markChannelRead was sent for this message.
    void markedRead(const QString &messageId);
    void notice(vantu::channel::ChannelConversation::NoticeKind kind, const QString &text);
    void editFinished(const QString &messageId, bool ok);
    void deleteFinished(const QString &messageId, bool ok);

private:
    void restart();
    void hydrate();
    void readChannel();
    void readMembers();
    // Asks for one refresh of the rows in the next event-loop turn.
    void readMessages();
    void refreshRows();
    void markNewestRead();
    QJsonObject listArgs() const;
    QJsonObject messageArgs(const QString &messageId) const;
    void runOperation(const QString &endpoint, const QJsonObject &args, std::function<void(bool ok)> done);

    QPointer<app::UserSession> m_session;
    QString m_orgId;
    QString m_channelId;

    std::unique_ptr<api::Query> m_channelQuery;
    std::unique_ptr<api::Query> m_listQuery;
    std::unique_ptr<api::Query> m_membersQuery;
    std::unique_ptr<api::Mutation> m_markRead;
    QMetaObject::Connection m_ownerConfirmed;
    QMetaObject::Connection m_outboxChanged;

    QJsonObject m_channel;
    QJsonArray m_members;
    ChannelMentions m_mentions;
    QJsonArray m_items; // newest first, as cached
    bool m_unreadCaptured = false;
    int m_unreadAtOpen = 0;
    bool m_hasMessages = false;
    bool m_hasReachedStart = false;
    bool m_fromCache = false;
    bool m_isFetching = false;
    QString m_lastMarkedId;
    bool m_rowsQueued = false;
    MessageListModel m_rows;
};

} // namespace vantu::channel
