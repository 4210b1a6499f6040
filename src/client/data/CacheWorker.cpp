#include "data/CacheWorker.h"

#include "data/CacheRecords.h"
#include "data/CacheSchema.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace vantu::data {

Q_DECLARE_LOGGING_CATEGORY(lcCacheDatabase)

namespace {

const char *const FILE_SUFFIXES[] = {"", "-wal", "-shm"};

} // namespace

CacheWorker::CacheWorker(QString filePath)
    : m_filePath(std::move(filePath))
    , m_thread([this] { run(); })
{
}

CacheWorker::~CacheWorker()
{
    finish();
}

void CacheWorker::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CacheWorker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
        m_lastKey = nullptr;
    }
    m_wake.notify_one();
}

bool CacheWorker::postJoinable(const void *key, const std::function<bool()> &join, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty() && m_lastKey == key && join())
            return true;
        m_queue.push_back(std::move(job));
        m_lastKey = key;
    }
    m_wake.notify_one();
    return false;
}

void CacheWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // A running job takes nothing more.
            if (m_queue.empty())
                m_lastKey = nullptr;
        }
        try {
            job(*this);
        } catch (const std::exception &error) {
            // Jobs report their own failures; this only keeps the thread alive for the next one.
            qCWarning(lcCacheDatabase) << "cache job failed:" << error.what();
        }
    }
    m_connection.reset();
}

sqlite::SqlConnection &CacheWorker::connection()
{
    if (!m_connection)
        openConnection();
    return *m_connection;
}

CacheOpenInfo CacheWorker::open()
{
    connection();
    return m_openInfo;
}

void CacheWorker::close()
{
    m_connection.reset();
}

void CacheWorker::openConnection()
{
    m_openInfo = {};
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const auto attempt = [this] {
        restrictToOwner();
        auto connection = std::make_unique<sqlite::SqlConnection>(m_filePath);
        // WAL lets other processes of the same user read while we write.
        connection->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
        // The search index makes the file large; with the default 2 MB of page cache nearly every
        // write reads its pages back from the file.
        connection->exec("PRAGMA cache_size = -32768;");
        m_openInfo.foundVersion = CacheSchema::upgrade(*connection);
        m_connection = std::move(connection);
    };
    try {
        attempt();
    } catch (const sqlite::SqlError &error) {
        if (!error.isCorruption())
            throw;
        // A damaged cache must not stop the program, but the file may hold unsent messages:
        // keep it beside the new one rather than deleting it.
        const QString movedTo = m_filePath + QStringLiteral(".corrupt-") +
                                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        qCWarning(lcCacheDatabase) << "cache database is unreadable (" << error.what() << "); moved to" << movedTo
                                   << "and starting with an empty one";
        removeFiles(movedTo);
        attempt();
        m_openInfo.setAsidePath = movedTo;
    }
}

void CacheWorker::restrictToOwner()
{
    // The cache holds the user's private messages. SQLite gives the -wal and -shm files the
    // permissions of the database file, so making that one owner-only covers all three.
    QFile file(m_filePath);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        return; // SQLite reports why it cannot create the file
    file.close();
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcCacheDatabase) << "cannot make the cache database owner-only:" << file.errorString();
}

void CacheWorker::removeFiles(const QString &movedTo)
{
    for (const char *suffix : FILE_SUFFIXES) {
        const QString path = m_filePath + QLatin1StringView(suffix);
        if (!QFile::exists(path))
            continue;
        const bool done =
            movedTo.isEmpty() ? QFile::remove(path) : QFile::rename(path, movedTo + QLatin1StringView(suffix));
        if (!done)
            throw sqlite::SqlError(0, QStringLiteral("cannot move or remove %1").arg(path));
    }
}

void CacheWorker::wipe(const std::optional<QString> &previousOwner)
{
    try {
        if (previousOwner)
            CacheRecords::clearForNewOwner(connection(), *previousOwner);
        else
            CacheRecords::clearAllTables(connection());
    } catch (const sqlite::SqlError &error) {
        // Only a damaged file is deleted: a busy one belongs to another process that is still using it.
        if (!error.isCorruption())
            throw;
        qCWarning(lcCacheDatabase) << "cannot empty the damaged cache database (" << error.what()
                                   << "); deleting the file";
        m_connection.reset();
        removeFiles({});
        connection();
        return;
    }
    try {
        // Gives the previous user's pages back to the file system instead of leaving them in free pages.
        connection().exec("VACUUM");
    } catch (const sqlite::SqlError &error) {
        qCWarning(lcCacheDatabase) << "vacuum after wipe failed:" << error.what();
    }
}

} // namespace vantu::data
