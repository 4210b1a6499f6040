// Results of cache database operations: a value or an error message, never an exception.
#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace vantu::data {

// The value of an operation that has nothing to return but may fail.
struct CacheDone
{
};

template <typename T> class CacheResult
{
public:
    CacheResult() = default;

    static CacheResult success(T value)
    {
        CacheResult r;
        r.m_value = std::move(value);
        return r;
    }
    static CacheResult failure(QString message)
    {
        CacheResult r;
        r.m_failed = true;
        r.m_error = std::move(message);
        return r;
    }

    bool ok() const { return !m_failed; }
    // The value; default-constructed (an empty list, no record) when the operation failed.
    const T &value() const { return m_value; }
    const QString &error() const { return m_error; }

private:
    T m_value{};
    QString m_error;
    bool m_failed = false;
};

template <typename T> using CacheCallback = std::function<void(const CacheResult<T> &)>;

} // namespace vantu::data
