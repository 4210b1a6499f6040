#pragma once

#include "api/QueryCache.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace vantu::api {

// A mutation for a view: trigger(args) runs it; isLoading stays set while any trigger of this
// object is in flight, so buttons can wait for it.
class Mutation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY inputsChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY inputsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isSuccess READ isSuccess NOTIFY stateChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap error READ error NOTIFY stateChanged)
    Q_PROPERTY(QJsonValue data READ data NOTIFY stateChanged)
public:
    explicit Mutation(QObject *parent = nullptr);
    Mutation(QueryCache *cache, const QString &endpoint, QObject *parent = nullptr);

    QueryCache *cache() const { return m_cache; }
    void setCache(QueryCache *cache);
    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint);

    bool isLoading() const { return m_inFlight > 0; }
    bool isSuccess() const { return m_isSuccess; }
    bool isError() const { return m_isError; }
    QVariantMap error() const { return m_error; }
    QJsonValue data() const { return m_data; }

    // Result map for views: {ok, data, error: {status, data}}; also emitted as finished().
    Q_INVOKABLE void trigger(const QVariantMap &args);
    void trigger(const QJsonObject &args, ResultCallback done);

signals:
    void inputsChanged();
    void stateChanged();
    void finished(const QVariantMap &result);

private:
    QPointer<QueryCache> m_cache;
    QString m_endpoint;
    int m_inFlight = 0;
    bool m_isSuccess = false;
    bool m_isError = false;
    QVariantMap m_error;
    QJsonValue m_data;
};

} // namespace vantu::api
