/*
 * Runs one endpoint through a QueryCache and mirrors its outcome in properties that views can bind
 * to. trigger raises an in-flight count and starts the call. The answer passes a cache-generation
 * check, then goes to settle and apply, which store success, error and data and emit only the
 * signals whose values changed. After that, finished carries a result map. Switching caches bumps
 * the generation, zeroes the count and clears the state, so answers from the old cache are
 * dropped.
 */
#include "api/Mutation.h"

namespace vantu::api {

Mutation::Mutation(QObject *parent)
    : QObject(parent)
{
}

Mutation::Mutation(QueryCache *cache, const QString &endpoint, QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint)
{
    setCache(cache);
}

void Mutation::setCache(QueryCache *cache)
{
    // The choice object's callback, set in the header, is useCache, which does the actual switch.
    m_cacheChoice.give(cache);
}

void Mutation::useCache(QueryCache *cache)
{
    if (m_cache == cache)
        return;
    m_cache = cache;
    // Callbacks captured with the previous generation now return early at the check in trigger.
    ++m_cacheGeneration;
    const bool wasLoading = m_inFlight > 0;
    m_inFlight = 0;
    emit cacheChanged();
    // Clears success, error and data; loadingEnded is true only if calls were pending, so
    // isLoadingChanged fires exactly when isLoading falls to false.
    apply(wasLoading, false, false, {}, QJsonValue());
}

void Mutation::setEndpoint(const QString &endpoint)
{
    if (m_endpoint == endpoint)
        return;
    m_endpoint = endpoint;
    emit endpointChanged();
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
        // Queued so finished and done arrive after trigger returns, as real answers do; the state
        // properties are left untouched here.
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
    // Only the first concurrent call raises isLoadingChanged; settle's decrement reaching zero
    // raises it again.
    if (++m_inFlight == 1)
        emit isLoadingChanged();
    emit stateChanged();
    m_cache->startEndpoint(
        m_endpoint, args, false, this, [this, done, generation = m_cacheGeneration](const ApiResult &result) {
            if (generation != m_cacheGeneration)
                return;
            settle(result);
            QVariantMap map{{QStringLiteral("ok"), result.ok()}, {QStringLiteral("data"), result.data.toVariant()}};
            if (result.error)
                map.insert(QStringLiteral("error"), m_error);
            emit finished(map);
            if (done)
                done(result);
        });
}

void Mutation::settle(const ApiResult &result)
{
    const bool isSuccess = result.ok();
    // With two calls pending, the first answer takes the count from 2 to 1 (loadingEnded false),
    // the second from 1 to 0 (true); the latest answer's data and error win.
    apply(--m_inFlight == 0, isSuccess, !isSuccess,
          result.error ? result.error->toJson().toVariantMap() : QVariantMap(), result.data);
}

void Mutation::apply(bool loadingEnded, bool isSuccess, bool isError, const QVariantMap &error, const QJsonValue &data)
{
    // Compared before storing, in the same order as the signal table below.
    const bool changed[] = {loadingEnded, isSuccess != m_isSuccess, isError != m_isError, error != m_error,
                            data != m_data};
    m_isSuccess = isSuccess;
    m_isError = isError;
    m_error = error;
    m_data = data;
    using Signal = void (Mutation::*)();
    const Signal signals_[] = {&Mutation::isLoadingChanged, &Mutation::isSuccessChanged, &Mutation::isErrorChanged,
                               &Mutation::errorChanged, &Mutation::dataChanged};
    for (int i = 0; i < 5; ++i) {
        if (changed[i])
            (this->*signals_[i])();
    }
    emit stateChanged();
}

} // namespace vantu::api
