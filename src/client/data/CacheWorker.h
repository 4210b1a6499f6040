// The cache database's own thread: one SQLite connection, fed by an ordered queue of jobs. The
// connection opens on first use (creating or upgrading the schema) and after a close or a wipe.
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vantu::sqlite {
class SqlConnection;
}

namespace vantu::data {

struct CacheOpenInfo
{
    int foundVersion = 0; // schema version of the file before opening; 0 for a new file
    QString setAsidePath; // where an unreadable file was moved before starting afresh, if it was
};

class CacheWorker
{
public:
    using Job = std::function<void(CacheWorker &)>;

    explicit CacheWorker(QString filePath);
    // Calls finish().
    ~CacheWorker();
    CacheWorker(const CacheWorker &) = delete;
    CacheWorker &operator=(const CacheWorker &) = delete;

    // Any thread. Jobs run one at a time, in the order posted.
    void post(Job job);
    // Any thread. When the last job queued is still waiting and was posted here with the same key,
    // `join` may take the work into it (returning true, as this does); otherwise `job` is posted
    // with that key.
    // Called under the queue's lock: `join` must be short and must not post.
    bool postJoinable(const void *key, const std::function<bool()> &join, Job job);
    // Runs every job queued, including those the jobs themselves post, closes the connection and
    // ends the thread. The owner calls it while the jobs may still reach it.
    void finish();

    // Worker thread only. Throw sqlite::SqlError.
    sqlite::SqlConnection &connection();
    CacheOpenInfo open();
    void close();
    // Empties every table, keeping the schema; a damaged file that cannot be emptied is deleted and
    // created again. Afterwards the database is usable and empty. Given the previous owner, another
    // user takes it over: unsent messages stay with their writers (CacheRecords::clearForNewOwner).
    void wipe(const std::optional<QString> &previousOwner = std::nullopt);

    const QString &filePath() const { return m_filePath; }

private:
    void run();
    void openConnection();
    void restrictToOwner();
    void removeFiles(const QString &movedTo);

    const QString m_filePath;
    std::unique_ptr<sqlite::SqlConnection> m_connection;
    CacheOpenInfo m_openInfo;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    const void *m_lastKey = nullptr; // postJoinable's key of m_queue.back(), if it came from there
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vantu::data
