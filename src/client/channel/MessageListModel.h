#pragma once

#include "api/KeyedRows.h"
#include "channel/MessageListLayout.h"

#include <QAbstractListModel>

namespace vantu::channel {

// The rows of a message list (history header, day separators, the "New messages" divider,
// messages, pending rows) for a ListView. Each new input is laid out again and turned into row
// removals, inserts, moves and dataChanged by row key, never a reset, so the rows a view shows
// keep their place while older pages arrive above them. A channel, a thread and a pinned view
// feed it the same way.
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

    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RecordRole, CompactRole, LabelRole, MessageIdRole };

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
    void applyRows(QList<ListRow> next);
    void updateSummary();

    QList<ListRow> m_rows;
    int m_messageCount = 0;
    int m_pendingCount = 0;
    QString m_newestId;
    QString m_newestAuthorId;
    QString m_oldestId;
    QString m_lastPendingId;
};

} // namespace vantu::channel
