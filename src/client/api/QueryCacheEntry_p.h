#pragma once

// One query cache entry; shared by the cache's source files only.

#include "api/QueryCache.h"

#include <QHash>
#include <QTimer>

#include <memory>

namespace vantu::api {

struct QueryCache::Entry
{
    QString key;
    QString endpoint;
    QueryStatus status = QueryStatus::Uninitialized;
    QJsonValue data = QJsonValue::Undefined;
    std::optional<ApiError> error;
    QJsonObject lastArgs;
    ApiMeta meta;
    bool requested = false;
    bool everFulfilled = false;
    qint64 lastRequestAtMs = 0;
    Tags tags;
    QHash<int, int> subscriptions; // subscription id → polling interval (0: none)
    QList<quint64> inFlight;       // request ids, oldest first
    std::unique_ptr<QTimer> lifetime;
    std::unique_ptr<QTimer> polling;
    QHash<QString, qsizetype> recordIndex; // record id → position in the list result
    bool recordIndexValid = false;
};

} // namespace vantu::api
