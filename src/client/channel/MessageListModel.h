#pragma once

#include "api/KeyedRows.h"
#include "channel/MessageListLayout.h"

#include <QAbstractListModel>
#include <QHash>

namespace vantu::channel {

// The rows of a message list (history header, day separators, the "New messages" divider,
// messages, pending rows) for a ListView. Each row carries what it shows as roles, described once
// per record: a new input describes only the records that changed (an unchanged record is the same
// shared JSON, so it is recognised without reading it), is laid out from those descriptions, and
// reaches the view as row removals, inserts, moves and dataChanged with the changed roles, never a
// reset. A pending row and the message the server made of it share their key, so sending turns one
// row from pending into sent. A channel, a thread and a pinned view feed it the same way.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY countChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY countChanged)
    // Row of the "New messages" divider, -1 when none is drawn.
    Q_PROPERTY(int dividerRow READ dividerRow NOTIFY countChanged)
    Q_PROPERTY(QString newestMessageId READ newestMessageId NOTIFY newestMessageChanged)
    Q_PROPERTY(QString newestAuthorId READ newestAuthorId NOTIFY newestMessageChanged)
    Q_PROPERTY(QString oldestMessageId READ oldestMessageId NOTIFY oldestMessageChanged)
    Q_PROPERTY(QString lastPendingId READ lastPendingId NOTIFY lastPendingChanged)
public:
    enum Kind {
        HistoryStart = int(RowKind::HistoryStart),
        OlderSentinel = int(RowKind::OlderSentinel),
        EmptyState = int(RowKind::EmptyState),
        DaySeparator = int(RowKind::DaySeparator),
        NewMessagesDivider = int(RowKind::NewMessagesDivider),
        Message = int(RowKind::Message),
        Pending = int(RowKind::Pending),
    };
    Q_ENUM(Kind)

    // One role per thing a row shows (see RowContent); the text roles are empty and the flags
    // false on rows other than messages and pending rows.
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        CompactRole,     // drawn without avatar and name line
        LabelRole,       // a day separator's text
        MessageIdRole,   // empty on pending rows
        ClientMsgIdRole, // the outbox entry's, or the one a sent message carries
        AuthorIdRole,
        AuthorNameRole,
        AvatarNameRole,
        AvatarImageRole,
        ProfileLabelRole,
        TimeTextRole,        // "h:mm a"
        CompactTimeTextRole, // "h:mm"
        BodyRole,            // the Markdown as written
        AttachmentsRole,     // plain maps: id, name, mimeType, isImage, url
        DeleteTextRole,      // the delete confirmation's text
        OwnRole,
        EditedRole,
        PinnedRole,
        TopLevelRole,
        CanEditRole,
        CanDeleteRole,
        FailedRole,    // a pending row whose sending was refused
        LastErrorRole, // and why
    };

    explicit MessageListModel(QObject *parent = nullptr);

    void setInput(const ListInput &input);
    const QList<ListRow> &rows() const { return m_rows; }

    int count() const { return int(m_rows.size()); }
    int messageCount() const { return m_messageCount; }
    int pendingCount() const { return m_pendingCount; }
    int dividerRow() const;
    QString newestMessageId() const { return m_newestId; }
    QString newestAuthorId() const { return m_newestAuthorId; }
    QString oldestMessageId() const { return m_oldestId; }
    QString lastPendingId() const { return m_lastPendingId; }
    // Row of a loaded message, -1 when it is not loaded.
    Q_INVOKABLE int rowOfMessage(const QString &messageId) const;
    Q_INVOKABLE int rowOfKey(const QString &key) const;
    // The loaded message's record, empty when it is not loaded.
    QJsonObject message(const QString &messageId) const;

    // Updates in which every message was described anew (a channel opened, or every record
    // replaced), and messages and pending rows described so far.
    int fullLayouts() const { return m_fullLayouts; }
    int describedRows() const { return m_describedRows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void newestMessageChanged();
    void oldestMessageChanged();
    void lastPendingChanged();

private:
    friend class api::KeyedRows;
    struct Described
    {
        QJsonObject record;
        std::shared_ptr<const RowContent> content;
    };

    void applyRows(QList<ListRow> next);
    void updateSummary();

    QList<ListRow> m_rows;
    // The descriptions of the last input's messages in their order, and of its pending rows by
    // client id, kept for the records that come again unchanged.
    QList<Described> m_messages;
    QHash<QString, Described> m_pending;
    QString m_describedFor; // the signed-in user the descriptions were made for
    int m_messageCount = 0;
    int m_pendingCount = 0;
    QString m_newestId;
    QString m_newestAuthorId;
    QString m_oldestId;
    QString m_lastPendingId;
    int m_fullLayouts = 0;
    int m_describedRows = 0;
};

} // namespace vantu::channel
