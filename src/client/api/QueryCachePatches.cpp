// Patches, record patches with their undo, and upserts of the query cache.
#include "api/QueryCache.h"
#include "api/QueryCacheEntry_p.h"

#include <QJsonArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQueryCache)

namespace vantu::api {

// Copies the cached value before running `change` so the inverse patch can be diffed against it.
// An entry without data returns an undo with an empty inverse, which undoPatch ignores.
PatchUndo QueryCache::patchQueryResult(const QString &endpointName, const QJsonObject &args,
                                       const std::function<void(QJsonValue &)> &change)
{
    PatchUndo undo;
    undo.key = queryKey(endpointName, args);
    Entry *entry = findEntry(undo.key);
    if (!entry || entry->data.isUndefined())
        return undo;
    const QJsonValue before = entry->data;
    change(entry->data);
    // The change may have reordered or replaced list items, so the next record lookup rebuilds the
    // index.
    entry->recordIndexValid = false;
    undo.inverse = JsonPatch::inverseOf(before, entry->data);
    // Listeners hear of the patch only when the diff finds a difference; a `change` that leaves
    // the value equal emits nothing.
    if (!undo.inverse.isEmpty())
        emit entryChanged(undo.key);
    return undo;
}

namespace {

const QString RECORD_ID = QStringLiteral("id");
const QString LIST_ITEMS = QStringLiteral("items");

// A record list is the whole result when that is an array, or the "items" array of an object
// result; anything else gives an empty list.
QJsonArray listOf(const QJsonValue &data)
{
    return data.isArray() ? data.toArray() : data.toObject().value(LIST_ITEMS).toArray();
}

QString recordIdOf(const QJsonValue &record)
{
    return record.toObject().value(RECORD_ID).toString();
}

} // namespace

void QueryCache::setData(Entry &entry, const QJsonValue &data)
{
    entry.data = data;
    entry.recordIndexValid = false;
}

// Returns the record's position in the list result, or -1. A valid index is trusted only after
// checking that its slot still holds that id. A stale hit or a position past the end rebuilds the
// whole index. An id missing from a valid index returns -1 without a rebuild.
qsizetype QueryCache::recordPosition(Entry &entry, const QString &recordId)
{
    const QJsonArray list = listOf(entry.data);
    if (entry.recordIndexValid) {
        const auto known = entry.recordIndex.constFind(recordId);
        if (known == entry.recordIndex.constEnd())
            return -1;
        if (known.value() < list.size() && recordIdOf(list.at(known.value())) == recordId)
            return known.value();
    }
    entry.recordIndex.clear();
    entry.recordIndex.reserve(list.size());
    // Walking backwards makes the lowest position the last one inserted: ids a, b, a at 0, 1, 2
    // map a to 0.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        entry.recordIndex.insert(recordIdOf(list.at(i)), i); // the first of repeated ids wins
    entry.recordIndexValid = true;
    return entry.recordIndex.value(recordId, -1);
}

// Replaces one record through `change` and keeps the entry's shape, either a bare list or an
// object with "items". `position` comes from recordPosition and must lie inside the list.
void QueryCache::editRecord(Entry &entry, qsizetype position, const std::function<void(QJsonObject &)> &change)
{
    // Every other reference is let go first, so only what changes is copied.
    const bool wrapped = entry.data.isObject();
    QJsonObject wrapper = wrapped ? entry.data.toObject() : QJsonObject();
    QJsonArray list = wrapped ? wrapper.value(LIST_ITEMS).toArray() : entry.data.toArray();
    entry.data = QJsonValue();
    if (wrapped)
        wrapper.insert(LIST_ITEMS, QJsonValue());
    QJsonObject record = list.at(position).toObject();
    list[position] = QJsonValue();
    change(record);
    list[position] = record;
    if (wrapped) {
        wrapper.insert(LIST_ITEMS, list);
        entry.data = wrapper;
    } else {
        entry.data = list;
    }
}

// Only the one record is copied and diffed, so the inverse is relative to that record. undoPatch
// applies it to the record after finding it again by id.
PatchUndo QueryCache::patchQueryRecord(const QString &endpointName, const QJsonObject &args, const QString &recordId,
                                       const std::function<void(QJsonObject &)> &change)
{
    PatchUndo undo;
    undo.key = queryKey(endpointName, args);
    undo.recordId = recordId;
    Entry *entry = findEntry(undo.key);
    if (!entry || entry->data.isUndefined() || recordId.isEmpty())
        return undo;
    const qsizetype position = recordPosition(*entry, recordId);
    if (position < 0)
        return undo;
    QJsonObject before;
    QJsonObject after;
    editRecord(*entry, position, [&](QJsonObject &record) {
        before = record;
        change(record);
        after = record;
    });
    undo.inverse = JsonPatch::inverseOf(before, after);
    if (undo.inverse.isEmpty())
        return undo;
    // A change to the record's own id makes the index wrong and leaves the record unfindable under
    // its old id, so listeners are told that anything may have changed.
    if (after.value(RECORD_ID).toString() != recordId) {
        entry->recordIndexValid = false;
        emit entryChanged(undo.key);
    } else {
        emit entryChanged(undo.key, {recordId});
    }
    return undo;
}

void QueryCache::undoPatch(const PatchUndo &undo)
{
    Entry *entry = findEntry(undo.key);
    if (!entry || entry->data.isUndefined() || undo.inverse.isEmpty())
        return;
    // A whole-result undo applies the inverse to all the data. A record undo looks the record up
    // again, because its position may have moved since the patch.
    if (undo.recordId.isEmpty()) {
        undo.inverse.applyTo(entry->data);
        entry->recordIndexValid = false;
        emit entryChanged(undo.key);
        return;
    }
    const qsizetype position = recordPosition(*entry, undo.recordId);
    // If the record is gone, the undo is dropped without a signal.
    if (position < 0)
        return;
    editRecord(*entry, position, [&undo](QJsonObject &record) {
        // Moving the record into a QJsonValue and emptying `record` leaves a single reference, so
        // applying the inverse edits it without a copy.
        QJsonValue value = record;
        record = QJsonObject();
        undo.inverse.applyTo(value);
        record = value.toObject();
    });
    emit entryChanged(undo.key, {undo.recordId});
}

void QueryCache::upsertQueryResult(const QString &endpointName, const QJsonObject &args, const QJsonValue &value,
                                   const ApiMeta &meta)
{
    const EndpointDefinition *definition = endpoint(endpointName);
    if (!definition || definition->kind != EndpointDefinition::Kind::Query) {
        qCWarning(lcQueryCache) << "upsert into unknown query" << endpointName;
        return;
    }
    const QString key = queryKey(endpointName, args);
    Entry &entry = ensureEntry(key, endpointName);
    // A merging endpoint combines the existing data with the new value. Without data or a merge
    // function, the value replaces the data.
    if (!entry.data.isUndefined() && definition->merge)
        setData(entry, definition->merge(entry.data, value, args));
    else
        setData(entry, value);
    entry.lastArgs = args;
    entry.everFulfilled = true;
    entry.meta = meta;
    // While a request is in flight the status stays as it is, and that request's result will set
    // it.
    if (entry.inFlight.isEmpty()) {
        entry.status = QueryStatus::Fulfilled;
        entry.error.reset();
    }
    if (definition->provides)
        entry.tags = definition->provides(entry.data, args);
    emit entryChanged(key);
    // A slot may have dropped the entry.
    if (Entry *still = findEntry(key))
        startLifetimeIfUnused(*still);
    // The notice carries the upserted value itself, not the merged data, and is marked as an
    // upsert. Meta is sent only for values read from the cache.
    publish({endpointName, args, value, meta.fromCache ? meta.toJson() : QJsonObject(), false, true});
}

} // namespace vantu::api
