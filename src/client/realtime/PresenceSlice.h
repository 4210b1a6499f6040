// The store slice "presence": who is online, each user's status, who is typing where, and which
// code sessions are being edited or have unseen changes per channel. Written only through its
// actions (the chat socket and its event handler); never persisted.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vantu::config {
class ActionBus;
}

namespace vantu::realtime {

struct UserStatus
{
    QString emoji; // null when none
    QString text;
    bool operator==(const UserStatus &) const = default;
};

struct SlateEditing
{
    QString userId;
    QString sessionId;
    QString title;
    bool operator==(const SlateEditing &) const = default;
};

struct SlateChange
{
    QString sessionId;
    QString title;
    QString userId;
    bool operator==(const SlateChange &) const = default;
};

class PresenceSlice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList onlineUserIds READ onlineUserIds NOTIFY onlineUserIdsChanged)
    // user id → {emoji, text}
    Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusesChanged)
    // channel id → user ids; thread (parent message) id → user ids
    Q_PROPERTY(QVariantMap typingByChannel READ typingByChannel NOTIFY typingChanged)
    Q_PROPERTY(QVariantMap typingByThread READ typingByThread NOTIFY typingChanged)
    // channel id → {user id → {sessionId, title}}; channel id → {session id → {sessionId, title, userId}}
    Q_PROPERTY(QVariantMap slateEditingByChannel READ slateEditingByChannel NOTIFY editingChanged)
    Q_PROPERTY(QVariantMap slateChangesByChannel READ slateChangesByChannel NOTIFY editingChanged)
public:
    explicit PresenceSlice(config::ActionBus *bus = nullptr, QObject *parent = nullptr);

    QStringList onlineUserIds() const { return m_online; }
    QVariantMap statuses() const;
    QVariantMap typingByChannel() const;
    QVariantMap typingByThread() const;
    QVariantMap slateEditingByChannel() const;
    QVariantMap slateChangesByChannel() const;

    Q_INVOKABLE bool isOnline(const QString &userId) const { return m_online.contains(userId); }
    Q_INVOKABLE QStringList typingInChannel(const QString &channelId) const;
    Q_INVOKABLE QStringList typingInThread(const QString &threadId) const;
    bool hasStatus(const QString &userId) const;
    UserStatus status(const QString &userId) const;
    // In the order the entries were first set.
    QList<SlateEditing> editingInChannel(const QString &channelId) const;
    QList<SlateChange> changesInChannel(const QString &channelId) const;

    // Actions
    void setOnlineUsers(const QStringList &userIds);
    // Status records from the server: {user_id, emoji, status_text}.
    void setUserStatuses(const QJsonArray &records);
    void setUserStatus(const QString &userId, const QString &emoji, const QString &text);
    void userWentOnline(const QString &userId);
    void userWentOffline(const QString &userId);
    void userTyping(const QString &channelId, const QString &userId);
    void clearTyping(const QString &channelId, const QString &userId);
    void userTypingInThread(const QString &threadId, const QString &userId);
    void clearTypingInThread(const QString &threadId, const QString &userId);
    void slateUserEditing(const QString &channelId, const QString &userId, const QString &sessionId,
                          const QString &title);
    void clearSlateUserEditing(const QString &channelId, const QString &userId);
    void slateSessionChanged(const QString &channelId, const QString &sessionId, const QString &title,
                             const QString &userId);
    Q_INVOKABLE void clearSlateSession(const QString &channelId, const QString &sessionId);

signals:
    void onlineUserIdsChanged();
    void statusesChanged();
    void typingChanged();
    void editingChanged();

private:
    // Keys keep the order they were first set in, as the rows built from them do.
    template <typename T> using Ordered = QList<std::pair<QString, T>>;
    using TypingMap = Ordered<QStringList>;

    static bool addTypist(TypingMap &map, const QString &place, const QString &userId);
    static bool removeTypist(TypingMap &map, const QString &place, const QString &userId);
    static QVariantMap typingVariant(const TypingMap &map);
    void publish(const char *action, const QVariant &payload);

    config::ActionBus *m_bus;
    QStringList m_online;
    Ordered<UserStatus> m_statuses;
    TypingMap m_typingByChannel;
    TypingMap m_typingByThread;
    Ordered<QList<SlateEditing>> m_editingByChannel;
    Ordered<QList<SlateChange>> m_changesByChannel;
};

} // namespace vantu::realtime
