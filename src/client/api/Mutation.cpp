#include "api/Mutation.h"

namespace vantu::api {

Mutation::Mutation(QObject *parent)
    : QObject(parent)
{
}

Mutation::Mutation(QueryCache *cache, const QString &endpoint, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
    , m_endpoint(endpoint)
{
}

void Mutation::setCache(QueryCache *cache)
{
    if (m_cache == cache)
        return;
    m_cache = cache;
    emit inputsChanged();
}

void Mutation::setEndpoint(const QString &endpoint)
{
    if (m_endpoint == endpoint)
        return;
    m_endpoint = endpoint;
    emit inputsChanged();
}

void Mutation::trigger(const QVariantMap &args)
{
    trigger(QJsonObject::fromVariantMap(args), {});
}

void Mutation::trigger(const QJsonObject &args, ResultCallback done)
{
    if (!m_cache) {
        ApiError error;
        error.text = QStringLiteral("no query cache");
        const ApiResult result = ApiResult::failure(error);
        QMetaObject::invokeMethod(
            this,
            [this, done, result] {
                emit finished(
                    {{QStringLiteral("ok"), false}, {QStringLiteral("error"), result.error->toJson().toVariantMap()}});
                if (done)
                    done(result);
            },
            Qt::QueuedConnection);
        return;
    }
    ++m_inFlight;
    emit stateChanged();
    m_cache->startEndpoint(m_endpoint, args, false, this, [this, done](const ApiResult &result) {
        --m_inFlight;
        m_isSuccess = result.ok();
        m_isError = !result.ok();
        m_error = result.error ? result.error->toJson().toVariantMap() : QVariantMap();
        m_data = result.data;
        emit stateChanged();
        QVariantMap map{{QStringLiteral("ok"), result.ok()}, {QStringLiteral("data"), result.data.toVariant()}};
        if (result.error)
            map.insert(QStringLiteral("error"), m_error);
        emit finished(map);
        if (done)
            done(result);
    });
}

} // namespace vantu::api
