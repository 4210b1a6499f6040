/*
 * Builds and replays an undo patch for a JSON value. inverseOf walks the old and new values
 * together through collect, which records each differing leaf or replaced subtree as a path plus
 * the old value, or Undefined where a key is new. applyTo hands each operation to setAt, which
 * descends the target along that path and writes only if every step still resolves, so other parts
 * of the target are kept.
 */
#include "api/JsonPatch.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vantu::api {

JsonPatch JsonPatch::inverseOf(const QJsonValue &before, const QJsonValue &after)
{
    JsonPatch patch;
    QVariantList path;
    // The path is one shared list: it is appended before each descent and popped after, and each
    // recorded operation copies it as it stood at that moment.
    collect(before, after, path, patch.m_operations);
    return patch;
}

void JsonPatch::collect(const QJsonValue &before, const QJsonValue &after, QVariantList &path,
                        QList<Operation> &operations)
{
    // Containers are compared part by part below; unchanged parts share storage and compare fast.
    const bool containers = (before.isObject() && after.isObject()) || (before.isArray() && after.isArray());
    if (!containers && before == after)
        return;
    if (before.isObject() && after.isObject()) {
        const QJsonObject old = before.toObject();
        const QJsonObject now = after.toObject();
        for (auto it = old.begin(); it != old.end(); ++it) {
            path.append(it.key());
            const auto found = now.constFind(it.key());
            if (found == now.constEnd())
                operations.append({path, it.value()});
            else
                collect(it.value(), found.value(), path, operations);
            path.removeLast();
        }
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (!old.contains(it.key())) {
                path.append(it.key());
                // A key that only the new object has gets Undefined, which setAt turns into a
                // removal.
                operations.append({path, QJsonValue(QJsonValue::Undefined)});
                path.removeLast();
            }
        }
        return;
    }
    // Arrays of different lengths, and any change of kind such as object to array, fall through to
    // one operation that puts back the whole old value at this path.
    if (before.isArray() && after.isArray() && before.toArray().size() == after.toArray().size()) {
        const QJsonArray old = before.toArray();
        const QJsonArray now = after.toArray();
        for (qsizetype i = 0; i < old.size(); ++i) {
            const QJsonValue oldItem = old.at(i);
            const QJsonValue newItem = now.at(i);
            if (oldItem == newItem)
                continue;
            // Records are found again by id, so an undo still lands after rows moved.
            const QJsonValue id = oldItem.toObject().value(QLatin1String("id"));
            // A RecordStep needs both items to carry the same string id; otherwise the step is the
            // plain index, which setAt follows without checking identity.
            if (id.isString() && id == newItem.toObject().value(QLatin1String("id")))
                path.append(QVariant::fromValue(RecordStep{int(i), id.toString()}));
            else
                path.append(int(i));
            collect(oldItem, newItem, path, operations);
            path.removeLast();
        }
        return;
    }
    operations.append({path, before});
}

void JsonPatch::setAt(QJsonValue &node, const QVariantList &path, qsizetype depth, const QJsonValue &value)
{
    if (depth == path.size()) {
        node = value;
        return;
    }
    const QVariant &step = path.at(depth);
    const bool isRecord = step.metaType() == QMetaType::fromType<RecordStep>();
    // Integer and RecordStep steps need an array here, and string steps need an object. A mismatch
    // means the target changed shape, so the operation is dropped.
    if (step.typeId() == QMetaType::Int || isRecord) {
        if (!node.isArray())
            return;
        QJsonArray array = node.toArray();
        node = QJsonValue(); // sole owner: no copy on write below
        qsizetype index = isRecord ? step.value<RecordStep>().index : step.toInt();
        if (isRecord) {
            const QString id = step.value<RecordStep>().id;
            // A stale index is corrected by scanning for the id. For example, a step taken at
            // index 2 for id m5 finds m5 at 3 after a row was inserted above it. If the id is
            // gone, index stays -1 and nothing is written.
            if (index >= array.size() || array.at(index).toObject().value(QLatin1String("id")).toString() != id) {
                index = -1;
                for (qsizetype i = 0; i < array.size(); ++i) {
                    if (array.at(i).toObject().value(QLatin1String("id")).toString() == id) {
                        index = i;
                        break;
                    }
                }
            }
        }
        if (index >= 0 && index < array.size()) {
            QJsonValue child = array.at(index);
            array[index] = QJsonValue(); // release the child so it is edited in place
            setAt(child, path, depth + 1, value);
            array[index] = child;
        }
        node = array;
        return;
    }
    if (!node.isObject())
        return;
    QJsonObject object = node.toObject();
    node = QJsonValue();
    const QString key = step.toString();
    // Only the last step may add or remove a key; an intermediate key missing from the target
    // skips the operation rather than creating parents.
    if (depth + 1 == path.size()) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    } else if (object.contains(key)) {
        QJsonValue child = object.value(key);
        object.insert(key, QJsonValue());
        setAt(child, path, depth + 1, value);
        object.insert(key, child);
    }
    node = object;
}

void JsonPatch::applyTo(QJsonValue &target) const
{
    for (const Operation &operation : m_operations)
        setAt(target, operation.path, 0, operation.value);
}

} // namespace vantu::api
