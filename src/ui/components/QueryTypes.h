#pragma once

#include "api/CachedListModel.h"
#include "api/Mutation.h"
#include "api/NotificationListModel.h"
#include "api/Query.h"
#include "api/QueryCache.h"

#include <QtQml/qqml.h>

// The query cache's view objects as QML types: `Query { cache: App.chatApi; endpoint: "…"; args: {…} }`.
namespace vantu::ui {

struct QueryForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::Query)
    QML_NAMED_ELEMENT(Query)
};

struct MutationForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::Mutation)
    QML_NAMED_ELEMENT(Mutation)
};

struct CachedListModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::CachedListModel)
    QML_NAMED_ELEMENT(CachedListModel)
};

struct NotificationListModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::NotificationListModel)
    QML_NAMED_ELEMENT(NotificationListModel)
};

struct QueryCacheForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::QueryCache)
    QML_NAMED_ELEMENT(QueryCache)
    QML_UNCREATABLE("owned by the program")
};

} // namespace vantu::ui
