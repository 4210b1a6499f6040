#include "channel/MessageListModel.h"

#include <QSet>

namespace vantu::channel {

namespace {
const QString ID = QStringLiteral("id");
const QString AUTHOR_ID = QStringLiteral("author_id");
const QString CLIENT_MSG_ID = QStringLiteral("client_msg_id");
} // namespace

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void MessageListModel::setInput(const ListInput &input)
{
    const int previousCount = count();
    const int previousDivider = dividerRow();
    const int previousMessages = m_messageCount;
    const int previousPending = m_pendingCount;
    applyRows(layoutRows(input));
    updateSummary();
    if (count() != previousCount || dividerRow() != previousDivider || m_messageCount != previousMessages ||
        m_pendingCount != previousPending)
        emit countChanged();
}

void MessageListModel::updateSummary()
{
    int messages = 0, pending = 0;
    QString newest, newestAuthor, oldest, lastPending;
    for (const ListRow &row : std::as_const(m_rows)) {
        if (row.kind == RowKind::Message) {
            if (messages++ == 0)
                oldest = row.record.value(ID).toString();
            newest = row.record.value(ID).toString();
            newestAuthor = row.record.value(AUTHOR_ID).toString();
        } else if (row.kind == RowKind::Pending) {
            ++pending;
            lastPending = row.record.value(CLIENT_MSG_ID).toString();
        }
    }
    m_messageCount = messages;
    m_pendingCount = pending;
    if (newest != m_newestId || newestAuthor != m_newestAuthorId) {
        m_newestId = newest;
        m_newestAuthorId = newestAuthor;
        emit newestMessageChanged();
    }
    if (oldest != m_oldestId) {
        m_oldestId = oldest;
        emit oldestMessageChanged();
    }
    if (lastPending != m_lastPendingId) {
        m_lastPendingId = lastPending;
        emit lastPendingChanged();
    }
}

void MessageListModel::applyRows(QList<ListRow> next)
{
    QSet<QString> nextKeys;
    nextKeys.reserve(next.size());
    for (const ListRow &row : std::as_const(next))
        nextKeys.insert(row.key);

    // Removals first, last range first, so the remaining rows are all in `next`.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (nextKeys.contains(m_rows.at(i).key)) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= 0 && !nextKeys.contains(m_rows.at(i).key))
            --i;
        beginRemoveRows({}, int(i + 1), int(last));
        m_rows.remove(i + 1, last - i);
        endRemoveRows();
    }

    QSet<QString> present;
    present.reserve(m_rows.size());
    for (const ListRow &row : std::as_const(m_rows))
        present.insert(row.key);

    // Walk the new order: rows before position i are final, so every later operation leaves
    // their indices alone.
    QList<int> changed;
    for (qsizetype i = 0; i < next.size(); ++i) {
        const ListRow &wanted = next.at(i);
        if (!present.contains(wanted.key)) {
            qsizetype end = i;
            while (end < next.size() && !present.contains(next.at(end).key))
                ++end;
            beginInsertRows({}, int(i), int(end - 1));
            m_rows.insert(i, end - i, ListRow());
            for (qsizetype k = i; k < end; ++k)
                m_rows[k] = next.at(k);
            endInsertRows();
            i = end - 1;
            continue;
        }
        if (m_rows.at(i).key != wanted.key) {
            qsizetype from = i + 1;
            while (m_rows.at(from).key != wanted.key)
                ++from;
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        if (!(m_rows.at(i) == wanted)) {
            m_rows[i] = wanted;
            changed << int(i);
        }
    }

    for (qsizetype start = 0; start < changed.size();) {
        qsizetype end = start;
        while (end + 1 < changed.size() && changed.at(end + 1) == changed.at(end) + 1)
            ++end;
        emit dataChanged(index(changed.at(start)), index(changed.at(end)));
        start = end + 1;
    }
}

int MessageListModel::dividerRow() const
{
    return rowOfKey(QStringLiteral("new-messages"));
}

int MessageListModel::rowOfMessage(const QString &messageId) const
{
    return messageId.isEmpty() ? -1 : rowOfKey(QStringLiteral("message:") + messageId);
}

int MessageListModel::rowOfKey(const QString &key) const
{
    // Searched from the end: the rows asked for (divider, highlight, recent messages) sit low.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).key == key)
            return int(i);
    return -1;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ListRow &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case KeyRole:
    case Qt::DisplayRole:
        return row.key;
    case RecordRole:
        return QVariant::fromValue(row.record);
    case CompactRole:
        return row.compact;
    case LabelRole:
        return row.label;
    case MessageIdRole:
        return row.kind == RowKind::Message ? row.record.value(ID).toString() : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{KindRole, "kind"},       {KeyRole, "key"},     {RecordRole, "record"},
            {CompactRole, "compact"}, {LabelRole, "label"}, {MessageIdRole, "messageId"}};
}

} // namespace vantu::channel
