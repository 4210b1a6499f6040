// The rows of the strip above a composer: who is editing which code session, which sessions have
// changes, and who is typing (always last). The signed-in user is never shown.
#pragma once

#include "realtime/PresenceSlice.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QPointer>

namespace vantu::realtime {

struct ActivityRow
{
    enum class Kind { Editing, Changes, Typing };
    Kind kind = Kind::Typing;
    QString text;
    QString sessionId; // editing and change rows
    QString userId;    // editing rows
    bool operator==(const ActivityRow &) const = default;
};

class ActivityStripModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(vantu::realtime::PresenceSlice *presence READ presence WRITE setPresence NOTIFY presenceChanged)
    Q_PROPERTY(QString channelId READ channelId WRITE setChannelId NOTIFY channelIdChanged)
    Q_PROPERTY(QStringList typingUserIds READ typingUserIds WRITE setTypingUserIds NOTIFY typingUserIdsChanged)
    Q_PROPERTY(QString myId READ myId WRITE setMyId NOTIFY myIdChanged)
    // The channel's member records (user_id, full_name), as a list or JSON array.
    Q_PROPERTY(QVariant members READ members WRITE setMembers NOTIFY membersChanged)
    // Only the channel composer, which can open code sessions, shows their rows.
    Q_PROPERTY(bool showCodeSessions READ showCodeSessions WRITE setShowCodeSessions NOTIFY showCodeSessionsChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // With keepLastRows, the rows of the last activity stay when it ends (a closing strip draws
    // them) and only `active` turns false; the next activity replaces them.
    Q_PROPERTY(bool keepLastRows READ keepLastRows WRITE setKeepLastRows NOTIFY keepLastRowsChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole, SessionIdRole, UserIdRole };

    explicit ActivityStripModel(QObject *parent = nullptr);

    static QList<ActivityRow> buildRows(const QList<SlateEditing> &editing, const QList<SlateChange> &changes,
                                        bool showCodeSessions, const QStringList &typingUserIds, const QString &myId,
                                        const QJsonArray &members);
    // "{first} is typing", "{first} and 1 other are typing", "{first} and {k} others are typing".
    static QString typingText(const QStringList &names);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<ActivityRow> &rows() const { return m_rows; }

    PresenceSlice *presence() const { return m_presence; }
    void setPresence(PresenceSlice *presence);
    QString channelId() const { return m_channelId; }
    void setChannelId(const QString &channelId);
    QStringList typingUserIds() const { return m_typingUserIds; }
    void setTypingUserIds(const QStringList &userIds);
    QString myId() const { return m_myId; }
    void setMyId(const QString &myId);
    QVariant members() const { return m_members.toVariantList(); }
    void setMembers(const QVariant &members);
    void setMemberRecords(const QJsonArray &members);
    bool showCodeSessions() const { return m_showCodeSessions; }
    void setShowCodeSessions(bool show);
    bool keepLastRows() const { return m_keepLastRows; }
    void setKeepLastRows(bool keep);
    bool active() const { return m_active; }

    // The row's "Dismiss": forgets the session's change note and its editing entries here.
    Q_INVOKABLE void dismiss(int row);

signals:
    void presenceChanged();
    void channelIdChanged();
    void typingUserIdsChanged();
    void myIdChanged();
    void membersChanged();
    void showCodeSessionsChanged();
    void countChanged();
    void keepLastRowsChanged();
    void activeChanged();

private:
    void rebuild();
    void setActive(bool active);

    QPointer<PresenceSlice> m_presence;
    QString m_channelId;
    QStringList m_typingUserIds;
    QString m_myId;
    QJsonArray m_members;
    bool m_showCodeSessions = false;
    bool m_keepLastRows = false;
    bool m_active = false;
    QList<ActivityRow> m_rows;
};

} // namespace vantu::realtime
