/*
 * Keeps a list model in step with one query cache entry. setSource follows the cache's
 * entryChanged signal for one key. refreshFromCache reads that entry and either patches only the
 * named records in place or hands the whole list to setItems. setItems diffs it through KeyedRows
 * into model signals. Every row carries a unique id, and m_rowOfId (id to row) is rebuilt lazily
 * on the next patch after setItems marks it invalid.
 */
#include "api/CachedListModel.h"

#include "api/QueryCache.h"

#include <QJsonObject>
#include <QSet>

namespace vantu::api {

namespace {

// A string item is its own id; otherwise it is the object's "id" field, which is empty when absent
// or not a string.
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
    // Drops every connection from the old cache to this model, so the previous key can no longer
    // trigger refreshes.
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
    // A patch is tried only when the change names records; if it cannot apply, the full diff runs
    // instead.
    if (!changedRecords.isEmpty() && refreshRecords(items, changedRecords))
        return;
    setItems(items);
}

bool CachedListModel::refreshRecords(const QJsonArray &items, const QStringList &changedRecords)
{
    // A different length means rows were added or removed, which a patch cannot express.
    if (items.size() != m_rows.size())
        return false;
    if (!m_rowIndexValid) {
        m_rowOfId.clear();
        m_rowOfId.reserve(m_rows.size());
        for (qsizetype row = 0; row < m_rows.size(); ++row)
            m_rowOfId.insert(m_rows.at(row).id, int(row));
        m_rowIndexValid = true;
    }
    QList<KeyedRows::RowChange> changes;
    QList<Row> patched;
    for (const QString &id : changedRecords) {
        const int row = m_rowOfId.value(id, -1);
        // Gives up if the id is unknown, or if the row at its old position now holds another
        // record, as after a reorder that keeps the length.
        if (row < 0 || idOf(items.at(row)) != id)
            return false;
        patched.append({id, items.at(row)});
        changes.append({row, changedRoles(m_rows.at(row), patched.last())});
    }
    // Rows are written only once every id has checked out, so a patch that gives up leaves m_rows
    // untouched for setItems.
    for (qsizetype i = 0; i < changes.size(); ++i)
        m_rows[changes.at(i).row] = patched.at(i);
    changes.removeIf([](const KeyedRows::RowChange &change) { return change.roles.isEmpty(); });
    KeyedRows::reportChanges(*this, std::move(changes));
    return true;
}

void CachedListModel::setItems(const QJsonArray &items)
{
    m_rowIndexValid = false;
    const qsizetype before = m_rows.size();
    QList<Row> next;
    next.reserve(items.size());
    QSet<QString> seen;
    seen.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonValue item = items.at(i);
        QString id = idOf(item);
        // Every row keeps a key of its own, so a repeated or missing id is not dropped.
        if (id.isEmpty() || seen.contains(id))
            id += QStringLiteral("\u0001%1").arg(i);
        seen.insert(id);
        next.append({id, item});
    }
    KeyedRows::apply(
        *this, m_rows, std::move(next), [](const Row &row) -> const QString & { return row.id; },
        [this](const Row &a, const Row &b) { return changedRoles(a, b); });
    if (m_rows.size() != before)
        emit countChanged();
}

QList<int> CachedListModel::changedRoles(const Row &before, const Row &after) const
{
    // Equal records report no roles, and refreshRecords drops such changes. Otherwise "record" is
    // always listed, plus each field whose value differs; field index 2 maps to RecordRole + 3.
    if (before.record == after.record)
        return {};
    QList<int> roles{RecordRole};
    const QJsonObject a = before.record.toObject();
    const QJsonObject b = after.record.toObject();
    for (qsizetype field = 0; field < m_fields.size(); ++field)
        if (a.value(m_fields.at(field)) != b.value(m_fields.at(field)))
            roles.append(RecordRole + 1 + int(field));
    return roles;
}

QJsonValue CachedListModel::recordAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : QJsonValue();
}

int CachedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CachedListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonValue &row = m_rows.at(index.row()).record;
    // DisplayRole gives the row's key, including any suffix added for a repeated or missing id.
    if (role == Qt::DisplayRole)
        return m_rows.at(index.row()).id;
    if (role == RecordRole)
        return row.toVariant();
    // Field roles start right after RecordRole, matching the numbering in roleNames and
    // changedRoles.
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
