#pragma once

#include <QJsonValue>
#include <QList>
#include <QVariant>

namespace vantu::api {

// The inverse of one change to a cached result, recorded as the paths that changed, so undoing it
// puts back only what the change touched and keeps later, unrelated changes.
class JsonPatch
{
public:
    // The operations that turn `after` back into `before`.
    static JsonPatch inverseOf(const QJsonValue &before, const QJsonValue &after);

    bool isEmpty() const { return m_operations.isEmpty(); }
    // Applies the operations whose path still exists in `target`.
    void applyTo(QJsonValue &target) const;

    // A path step into an array of records: the index when the patch was taken and the record's id.
    struct RecordStep
    {
        int index = 0;
        QString id;
    };

private:
    struct Operation
    {
        QVariantList path; // object keys (QString) and array indexes (int)
        QJsonValue value;  // Undefined: remove the key
    };
    static void collect(const QJsonValue &before, const QJsonValue &after, QVariantList &path,
                        QList<Operation> &operations);
    static void setAt(QJsonValue &node, const QVariantList &path, qsizetype depth, const QJsonValue &value);

    QList<Operation> m_operations;
};

} // namespace vantu::api

Q_DECLARE_METATYPE(vantu::api::JsonPatch::RecordStep)
