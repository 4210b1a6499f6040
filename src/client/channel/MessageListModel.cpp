#include "channel/MessageListModel.h"

namespace vantu::channel {

namespace {
const QString ID = QStringLiteral("id");
const QString CLIENT_MSG_ID = QStringLiteral("client_msg_id");

// The roles whose values differ between two rows with the same key.
QList<int> changedRoles(const ListRow &before, const ListRow &after)
{
    using R = MessageListModel::Role;
    QList<int> roles;
    if (before.kind != after.kind)
        roles << R::KindRole << R::CanEditRole << R::CanDeleteRole;
    if (before.compact != after.compact)
        roles << R::CompactRole;
    if (before.label != after.label)
        roles << R::LabelRole;
    if (before.content == after.content)
        return roles;
    static const RowContent none;
    const RowContent &a = before.content ? *before.content : none;
    const RowContent &b = after.content ? *after.content : none;
    const auto check = [&roles](bool differs, R role) {
        if (differs)
            roles << role;
    };
    check(a.messageId != b.messageId, R::MessageIdRole);
    check(a.clientMsgId != b.clientMsgId, R::ClientMsgIdRole);
    check(a.authorId != b.authorId, R::AuthorIdRole);
    check(a.authorName != b.authorName, R::AuthorNameRole);
    check(a.avatarName != b.avatarName, R::AvatarNameRole);
    check(a.avatarImage != b.avatarImage, R::AvatarImageRole);
    check(a.profileLabel != b.profileLabel, R::ProfileLabelRole);
    check(a.timeText != b.timeText, R::TimeTextRole);
    check(a.compactTimeText != b.compactTimeText, R::CompactTimeTextRole);
    check(a.body != b.body, R::BodyRole);
    check(a.attachments != b.attachments, R::AttachmentsRole);
    check(a.deleteText != b.deleteText, R::DeleteTextRole);
    check(a.own != b.own, R::OwnRole);
    check(a.own != b.own, R::CanEditRole);
    check(a.own != b.own, R::CanDeleteRole);
    check(a.edited != b.edited, R::EditedRole);
    check(a.pinned != b.pinned, R::PinnedRole);
    check(a.topLevel != b.topLevel, R::TopLevelRole);
    check(a.failed != b.failed, R::FailedRole);
    check(a.lastError != b.lastError, R::LastErrorRole);
    return roles;
}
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
    if (input.currentUserId != m_describedFor) {
        m_messages.clear();
        m_pending.clear();
        m_describedFor = input.currentUserId;
    }

    // The messages come in the order they came last time, with some added, removed or replaced:
    // a record equal to the one at the cursor is taken as it is (equal JSON shares its data, so
    // this rarely reads it); any other is looked up by id.
    QList<Described> messages;
    messages.reserve(input.messages.size());
    qsizetype cursor = 0;
    QHash<QString, qsizetype> earlier;
    bool earlierIndexed = false;
    int described = 0;
    QHash<QString, Described> pending;
    const DescribeRow describe = [&](RowKind kind, const QJsonObject &record) {
        if (kind == RowKind::Pending) {
            const QString clientId = record.value(CLIENT_MSG_ID).toString();
            auto known = m_pending.constFind(clientId);
            std::shared_ptr<const RowContent> content =
                known != m_pending.constEnd() && known->record == record ? known->content : nullptr;
            if (!content) {
                content = describePending(record, input.currentUserId);
                ++m_describedRows;
            }
            pending.insert(clientId, {record, content});
            return content;
        }
        std::shared_ptr<const RowContent> content;
        if (cursor < m_messages.size() && m_messages.at(cursor).record == record) {
            content = m_messages.at(cursor++).content;
        } else if (cursor < m_messages.size()) {
            const QString id = record.value(ID).toString();
            qsizetype at = cursor;
            // Not the record at the cursor, nor a new version of it: one further on, or a new one.
            if (m_messages.at(cursor).content->messageId != id) {
                if (!earlierIndexed) {
                    earlier.reserve(m_messages.size());
                    for (qsizetype i = 0; i < m_messages.size(); ++i)
                        earlier.insert(m_messages.at(i).content->messageId, i);
                    earlierIndexed = true;
                }
                at = earlier.value(id, -1);
            }
            if (at >= 0) {
                cursor = at + 1;
                if (m_messages.at(at).record == record)
                    content = m_messages.at(at).content;
            }
        }
        if (!content) {
            content = describeMessage(record, input.currentUserId);
            ++described;
        }
        messages.append({record, content});
        return content;
    };
    QList<ListRow> next = layoutRows(input, describe);
    m_describedRows += described;
    if (described > 0 && described == messages.size())
        ++m_fullLayouts;
    m_messages = std::move(messages);
    m_pending = std::move(pending);

    applyRows(std::move(next));
    updateSummary();
    if (count() != previousCount || dividerRow() != previousDivider || m_messageCount != previousMessages ||
        m_pendingCount != previousPending)
        emit countChanged();
}

void MessageListModel::updateSummary()
{
    int messages = 0, pending = 0;
    const ListRow *oldest = nullptr;
    const ListRow *newest = nullptr;
    const ListRow *lastPending = nullptr;
    for (const ListRow &row : std::as_const(m_rows)) {
        if (row.kind == RowKind::Message) {
            if (messages++ == 0)
                oldest = &row;
            newest = &row;
        } else if (row.kind == RowKind::Pending) {
            ++pending;
            lastPending = &row;
        }
    }
    m_messageCount = messages;
    m_pendingCount = pending;
    const QString newestId = newest ? newest->content->messageId : QString();
    const QString newestAuthor = newest ? newest->content->authorId : QString();
    const QString oldestId = oldest ? oldest->content->messageId : QString();
    const QString lastPendingId = lastPending ? lastPending->content->clientMsgId : QString();
    if (newestId != m_newestId || newestAuthor != m_newestAuthorId) {
        m_newestId = newestId;
        m_newestAuthorId = newestAuthor;
        emit newestMessageChanged();
    }
    if (oldestId != m_oldestId) {
        m_oldestId = oldestId;
        emit oldestMessageChanged();
    }
    if (lastPendingId != m_lastPendingId) {
        m_lastPendingId = lastPendingId;
        emit lastPendingChanged();
    }
}

void MessageListModel::applyRows(QList<ListRow> next)
{
    api::KeyedRows::apply(
        *this, m_rows, std::move(next), [](const ListRow &row) -> const QString & { return row.key; }, changedRoles);
}

int MessageListModel::dividerRow() const
{
    return rowOfKey(QStringLiteral("new-messages"));
}

int MessageListModel::rowOfMessage(const QString &messageId) const
{
    if (messageId.isEmpty())
        return -1;
    // Searched from the end: the rows asked for (highlight, recent messages) sit low.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        const ListRow &row = m_rows.at(i);
        if (row.kind == RowKind::Message && row.content->messageId == messageId)
            return int(i);
    }
    return -1;
}

int MessageListModel::rowOfKey(const QString &key) const
{
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i)
        if (m_rows.at(i).key == key)
            return int(i);
    return -1;
}

QJsonObject MessageListModel::message(const QString &messageId) const
{
    const int row = rowOfMessage(messageId);
    return row < 0 ? QJsonObject() : m_rows.at(row).record;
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
    case CompactRole:
        return row.compact;
    case LabelRole:
        return row.label;
    default:
        break;
    }
    static const RowContent none;
    const RowContent &content = row.content ? *row.content : none;
    switch (role) {
    case MessageIdRole:
        return content.messageId;
    case ClientMsgIdRole:
        return content.clientMsgId;
    case AuthorIdRole:
        return content.authorId;
    case AuthorNameRole:
        return content.authorName;
    case AvatarNameRole:
        return content.avatarName;
    case AvatarImageRole:
        return content.avatarImage;
    case ProfileLabelRole:
        return content.profileLabel;
    case TimeTextRole:
        return content.timeText;
    case CompactTimeTextRole:
        return content.compactTimeText;
    case BodyRole:
        return content.body;
    case AttachmentsRole:
        return content.attachments;
    case DeleteTextRole:
        return content.deleteText;
    case OwnRole:
        return content.own;
    case EditedRole:
        return content.edited;
    case PinnedRole:
        return content.pinned;
    case TopLevelRole:
        return content.topLevel;
    case CanEditRole:
    case CanDeleteRole:
        // The server lets authors alone edit and delete their messages.
        return content.own && row.kind == RowKind::Message;
    case FailedRole:
        return content.failed;
    case LastErrorRole:
        return content.lastError;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {CompactRole, "compact"},
            {LabelRole, "label"},
            {MessageIdRole, "messageId"},
            {ClientMsgIdRole, "clientMsgId"},
            {AuthorIdRole, "authorId"},
            {AuthorNameRole, "authorName"},
            {AvatarNameRole, "avatarName"},
            {AvatarImageRole, "avatarImage"},
            {ProfileLabelRole, "profileLabel"},
            {TimeTextRole, "timeText"},
            {CompactTimeTextRole, "compactTimeText"},
            {BodyRole, "body"},
            {AttachmentsRole, "attachments"},
            {DeleteTextRole, "deleteText"},
            {OwnRole, "own"},
            {EditedRole, "edited"},
            {PinnedRole, "pinned"},
            {TopLevelRole, "topLevel"},
            {CanEditRole, "canEdit"},
            {CanDeleteRole, "canDelete"},
            {FailedRole, "failed"},
            {LastErrorRole, "lastError"}};
}

} // namespace vantu::channel
