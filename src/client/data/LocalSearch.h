// Searching the messages cached on this device, on the cache database's worker thread (see
// LocalSearchIndex). One per signed-in user (UserSession::localSearch).
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <functional>

namespace vantu::data {

class CacheDatabase;

class LocalSearch : public QObject
{
    Q_OBJECT
public:
    // `database` must outlive the search.
    explicit LocalSearch(CacheDatabase &database, QObject *parent = nullptr);

    // Rows like the server's search answer (`message`, `channel_name`, `channel_type`), newest
    // first, at most LOCAL_SEARCH_LIMIT; empty on failure. `done` runs on this thread while
    // `context` exists.
    void search(const QString &orgId, const QString &query, QObject *context,
                std::function<void(const QJsonArray &rows)> done);

private:
    CacheDatabase &m_database;
};

} // namespace vantu::data
