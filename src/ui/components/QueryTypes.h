/*
 * Registers the api query types with QML. Each Foreign gadget makes an api class known to QML, and
 * each Session subclass is the creatable element that, once QML has set its properties, attaches
 * itself to the cache source AppContext finds for it. The same pattern repeats for Query, Mutation
 * and NotificationListModel.
 */
#pragma once

#include "AppContext.h"

#include "api/CachedListModel.h"
#include "api/Mutation.h"
#include "api/NotificationListModel.h"
#include "api/Query.h"
#include "api/QueryCache.h"

#include <QQmlParserStatus>
#include <QtQml/qqml.h>

// The query cache's view objects as QML types: `Query { endpoint: "…"; args: {…} }` asks the
// signed-in session's query cache, and follows the next session's when it changes, unless it is
// given a `cache` of its own.
namespace vantu::ui {

// Anonymous: QML knows the base type for properties and signatures but can't create it by name,
// since the name Query belongs to SessionQuery.
struct QueryForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::Query)
    QML_ANONYMOUS
};

class SessionQuery : public vantu::api::Query, public QQmlParserStatus
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Query)
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit SessionQuery(QObject *parent = nullptr)
        : api::Query(parent)
    {
    }
    void classBegin() override {}
    // Runs after initial property values are assigned, so followCacheSource sees the object fully
    // set up; cacheSourceOf looks up the source from this object's context.
    void componentComplete() override { followCacheSource(AppContext::cacheSourceOf(this)); }
};

struct MutationForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::Mutation)
    QML_ANONYMOUS
};

class SessionMutation : public vantu::api::Mutation, public QQmlParserStatus
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Mutation)
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit SessionMutation(QObject *parent = nullptr)
        : api::Mutation(parent)
    {
    }
    void classBegin() override {}
    void componentComplete() override { followCacheSource(AppContext::cacheSourceOf(this)); }
};

// Named and exposed as it is, with no session subclass.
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
    QML_ANONYMOUS
};

class SessionNotificationList : public vantu::api::NotificationListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NotificationListModel)
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit SessionNotificationList(QObject *parent = nullptr)
        : api::NotificationListModel(parent)
    {
    }
    void classBegin() override {}
    void componentComplete() override { followCacheSource(AppContext::cacheSourceOf(this)); }
};

// Visible by name for property types, never created from QML.
struct QueryCacheForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::api::QueryCache)
    QML_NAMED_ELEMENT(QueryCache)
    QML_UNCREATABLE("owned by the program")
};

} // namespace vantu::ui
