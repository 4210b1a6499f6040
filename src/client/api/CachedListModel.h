#pragma once

#include "api/KeyedRows.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>

namespace vantu::api {

class QueryCache;

// A list model over one cached list result (a channel's messages, a thread, pins, search rows).
// A changed result is turned into row removals, inserts, moves and dataChanged by record id,
// never into a reset. Roles are the record's fields plus "record" (the whole record).
class CachedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // `fields` become roles, in order, after "record".
    explicit CachedListModel(const QStringList &fields, QObject *parent = nullptr);

    // Follows the entry with this key; `itemsField` names the list inside an object result
    // ("items" for message lists), empty when the result is the list itself.
    void setSource(QueryCache *cache, const QString &key, const QString &itemsField = {});
    // Applies a new list (also usable without a cache).
    void setItems(const QJsonArray &items);

    int count() const { return int(m_rows.size()); }
    Q_INVOKABLE QJsonValue recordAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    static constexpr int RecordRole = Qt::UserRole + 1;

signals:
    void countChanged();

private:
    friend class KeyedRows;
    struct Row
    {
        QString id; // unique: a repeated or missing id gets a suffix
        QJsonValue record;
    };

    void refreshFromCache(const QStringList &changedRecords = {});
    // Record patches: only the named rows are read again.
    bool refreshRecords(const QJsonArray &items, const QStringList &changedRecords);
    QList<int> changedRoles(const Row &before, const Row &after) const;

    QStringList m_fields;
    QList<Row> m_rows;
    QHash<QString, int> m_rowOfId; // valid while m_rowIndexValid
    bool m_rowIndexValid = false;
    QPointer<QueryCache> m_cache;
    QString m_key;
    QString m_itemsField;
};

} // namespace vantu::api
