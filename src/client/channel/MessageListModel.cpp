#include "channel/MessageListModel.h"

#include "api/KeyedRows.h"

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
    // Every role is told for a changed row until the roles are derived from the row one by one.
    const QList<int> allRoles = roleNames().keys() << Qt::DisplayRole;
    api::KeyedRows::apply(
        *this, m_rows, std::move(next), [](const ListRow &row) -> const QString & { return row.key; },
        [&allRoles](const ListRow &before, const ListRow &after) { return before == after ? QList<int>() : allRoles; });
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
