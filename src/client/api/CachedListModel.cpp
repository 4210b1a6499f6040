#include "api/CachedListModel.h"

#include "api/QueryCache.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace vantu::api {

namespace {

// Records by "id"; plain texts (user ids) by themselves. Repeated ids get a suffix, so every row
// keeps a key of its own.
QList<QString> idsOf(const QJsonArray &items)
{
    QList<QString> ids;
    ids.reserve(items.size());
    QSet<QString> seen;
    seen.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonValue item = items.at(i);
        QString id = item.isString() ? item.toString() : item.toObject().value(QLatin1String("id")).toString();
        if (id.isEmpty() || seen.contains(id))
            id += QStringLiteral("\u0001%1").arg(i);
        seen.insert(id);
        ids.append(id);
    }
    return ids;
}

QString idOf(const QJsonValue &item)
{
    return item.isString() ? item.toString() : item.toObject().value(QLatin1String("id")).toString();
}

} // namespace

CachedListModel::CachedListModel(const QStringList &fields, QObject *parent)
    : QAbstractListModel(parent)
    , m_fields(fields)
{
}

void CachedListModel::setSource(QueryCache *cache, const QString &key, const QString &itemsField)
{
    if (m_cache)
        disconnect(m_cache, nullptr, this, nullptr);
    m_cache = cache;
    m_key = key;
    m_itemsField = itemsField;
    if (m_cache) {
        connect(m_cache, &QueryCache::entryChanged, this, [this](const QString &changed, const QStringList &records) {
            if (changed == m_key)
                refreshFromCache(records);
        });
    }
    refreshFromCache();
}

void CachedListModel::refreshFromCache(const QStringList &changedRecords)
{
    if (!m_cache)
        return;
    const QueryEntryView view = m_cache->readEntry(m_key);
    // A dropped or failed entry keeps the rows shown last.
    if (!view.hasData())
        return;
    const QJsonArray items =
        m_itemsField.isEmpty() ? view.data.toArray() : view.data.toObject().value(m_itemsField).toArray();
    if (!changedRecords.isEmpty() && refreshRecords(items, changedRecords))
        return;
    setItems(items);
}

bool CachedListModel::refreshRecords(const QJsonArray &items, const QStringList &changedRecords)
{
    if (items.size() != m_rows.size())
        return false;
    if (!m_rowIndexValid) {
        m_rowOfId.clear();
        m_rowOfId.reserve(m_ids.size());
        for (qsizetype row = 0; row < m_ids.size(); ++row)
            m_rowOfId.insert(m_ids.at(row), int(row));
        m_rowIndexValid = true;
    }
    QList<int> changed;
    for (const QString &id : changedRecords) {
        const int row = m_rowOfId.value(id, -1);
        if (row < 0 || idOf(items.at(row)) != id)
            return false;
        changed.append(row);
    }
    std::sort(changed.begin(), changed.end());
    for (int row : std::as_const(changed))
        m_rows[row] = items.at(row);
    emitChangedRows(changed);
    return true;
}

void CachedListModel::setItems(const QJsonArray &items)
{
    const qsizetype before = m_rows.size();
    // Common case: the same rows in the same order, some of them patched.
    if (items.size() == m_rows.size()) {
        QList<int> changed;
        bool sameOrder = true;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonValue item = items.at(i);
            if (item == m_rows.at(i))
                continue;
            if (idOf(item) != m_ids.at(i) || m_ids.at(i).contains(QChar(1))) {
                sameOrder = false;
                break;
            }
            changed.append(int(i));
        }
        if (sameOrder) {
            for (int row : std::as_const(changed))
                m_rows[row] = items.at(row);
            emitChangedRows(changed);
            return;
        }
    }

    m_rowIndexValid = false;
    const QList<QString> nextIds = idsOf(items);
    QHash<QString, qsizetype> nextIndex;
    nextIndex.reserve(nextIds.size());
    for (qsizetype i = 0; i < nextIds.size(); ++i)
        nextIndex.insert(nextIds.at(i), i);
    removeMissing(nextIndex);

    QSet<QString> present(m_ids.begin(), m_ids.end());
    QList<int> changed;
    for (qsizetype i = 0; i < nextIds.size(); ++i) {
        const QString &id = nextIds.at(i);
        if (i < m_ids.size() && m_ids.at(i) == id) {
            if (m_rows.at(i) != items.at(i)) {
                m_rows[i] = items.at(i);
                changed.append(int(i));
            }
            continue;
        }
        if (!present.contains(id)) {
            // A run of new rows goes in as one insert.
            qsizetype end = i;
            while (end + 1 < nextIds.size() && !present.contains(nextIds.at(end + 1)))
                ++end;
            beginInsertRows({}, int(i), int(end));
            for (qsizetype k = i; k <= end; ++k) {
                m_ids.insert(k, nextIds.at(k));
                m_rows.insert(k, items.at(k));
                present.insert(nextIds.at(k));
            }
            endInsertRows();
            i = end;
            continue;
        }
        const qsizetype from = m_ids.indexOf(id, i + 1);
        beginMoveRows({}, int(from), int(from), {}, int(i));
        m_ids.move(from, i);
        m_rows.move(from, i);
        endMoveRows();
        if (m_rows.at(i) != items.at(i)) {
            m_rows[i] = items.at(i);
            changed.append(int(i));
        }
    }
    emitChangedRows(changed);
    if (m_rows.size() != before)
        emit countChanged();
}

void CachedListModel::removeMissing(const QHash<QString, qsizetype> &nextIndex)
{
    qsizetype row = m_ids.size() - 1;
    while (row >= 0) {
        if (nextIndex.contains(m_ids.at(row))) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !nextIndex.contains(m_ids.at(first - 1)))
            --first;
        beginRemoveRows({}, int(first), int(row));
        m_ids.remove(first, row - first + 1);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
}

void CachedListModel::emitChangedRows(const QList<int> &rows)
{
    // Neighbouring rows are reported as one range.
    qsizetype start = 0;
    while (start < rows.size()) {
        qsizetype end = start;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        emit dataChanged(index(rows.at(start)), index(rows.at(end)));
        start = end + 1;
    }
}

QJsonValue CachedListModel::recordAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QJsonValue();
}

int CachedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CachedListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonValue &row = m_rows.at(index.row());
    if (role == Qt::DisplayRole)
        return m_ids.at(index.row());
    if (role == RecordRole)
        return row.toVariant();
    const int field = role - RecordRole - 1;
    if (field < 0 || field >= m_fields.size())
        return {};
    return row.toObject().value(m_fields.at(field)).toVariant();
}

QHash<int, QByteArray> CachedListModel::roleNames() const
{
    QHash<int, QByteArray> names{{RecordRole, "record"}};
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        names.insert(RecordRole + 1 + int(i), m_fields.at(i).toUtf8());
    return names;
}

} // namespace vantu::api
