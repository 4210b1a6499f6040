/*
 * Lists organisation members from a query's JSON array as a flat list model and keeps a separate,
 * ordered list of picked user ids. Member data arrives through setMembers() or setRecords() and is
 * stored raw in m_records. rebuild() reorders it with orderedRows() whenever the records or selfId
 * change. Picks live only in m_selected, so data() derives the picked role from it and toggling
 * signals only that user's rows.
 */
#include "MemberSelection.h"

#include <QJsonObject>

namespace vantu::ui {

MemberSelection::MemberSelection(QObject *parent)
    : QAbstractListModel(parent)
{
}

void MemberSelection::setMembers(api::Query *members)
{
    if (m_members == members)
        return;
    disconnect(m_membersData);
    m_members = members;
    if (members)
        m_membersData = connect(members, &api::Query::dataChanged, this,
                                [this] { setRecords(m_members ? m_members->data().toArray() : QJsonArray()); });
    emit membersChanged();
    setRecords(members ? members->data().toArray() : QJsonArray());
}

void MemberSelection::setSelfId(const QString &selfId)
{
    if (m_selfId == selfId)
        return;
    m_selfId = selfId;
    emit selfIdChanged();
    rebuild();
}

void MemberSelection::toggle(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QString userId = m_rows.at(row).userId;
    // If removeOne() fails, the user was not picked, so they are appended; an unpick removes them
    // and keeps the remaining order.
    if (!m_selected.removeOne(userId))
        m_selected.append(userId);
    emitPicked(userId);
    emit selectedChanged();
}

void MemberSelection::clear()
{
    if (m_selected.isEmpty())
        return;
    // The list is emptied before the row signals go out, so data() already reports every affected
    // row as unpicked.
    const QStringList was = std::exchange(m_selected, {});
    for (const QString &userId : was)
        emitPicked(userId);
    emit selectedChanged();
}

void MemberSelection::emitPicked(const QString &userId)
{
    // Every row with that user id is signalled, since orderedRows() does not merge records that
    // share a user id.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).userId == userId)
            emit dataChanged(index(row), index(row), {PickedRole});
    }
}

int MemberSelection::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MemberSelection::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case UserIdRole:
        return row.userId;
    case FullNameRole:
        return row.fullName;
    case ImageRole:
        return row.image;
    case LabelRole:
    case Qt::DisplayRole:
        return row.label;
    case PickedRole:
        return m_selected.contains(row.userId);
    }
    return {};
}

QHash<int, QByteArray> MemberSelection::roleNames() const
{
    return {{UserIdRole, "userId"},
            {FullNameRole, "fullName"},
            {ImageRole, "imageUrl"},
            {LabelRole, "label"},
            {PickedRole, "picked"}};
}

QList<MemberSelection::Row> MemberSelection::orderedRows(const QJsonArray &members, const QString &selfId)
{
    QList<Row> self;
    QList<Row> others;
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const QString userId = member.value(QLatin1StringView("user_id")).toString();
        if (userId.isEmpty())
            continue;
        // An empty selfId matches no one, so then nobody is labelled as self.
        const bool isSelf = !selfId.isEmpty() && userId == selfId;
        const QString fullName = member.value(QLatin1StringView("full_name")).toString();
        Row row{userId, fullName, member.value(QLatin1StringView("image")).toString(),
                isSelf ? fullName + QStringLiteral(" (you)") : fullName};
        (isSelf && self.isEmpty() ? self : others).append(row);
    }
    return self + others;
}

void MemberSelection::setRecords(const QJsonArray &members)
{
    m_records = members;
    rebuild();
}

void MemberSelection::rebuild()
{
    // The member list changes only when the dialog opens or the server answers again: a plain
    // reset is enough here, and the picks are kept by user id.
    beginResetModel();
    m_rows = orderedRows(m_records, m_selfId);
    endResetModel();
    emit countChanged();
}

} // namespace vantu::ui
