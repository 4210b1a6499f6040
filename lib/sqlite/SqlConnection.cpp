#include "sqlite/SqlConnection.h"

#include "sqlite/SqlError.h"

#include <sqlite3.h>

namespace vantu::sqlite {

namespace {

// Another connection to the same file (another process of the same user, or a reader of the
// server's file) that is writing makes us wait, not fail.
constexpr int BUSY_TIMEOUT_MS = 5000;

[[noreturn]] void fail(sqlite3 *db, int code)
{
    const char *detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw SqlError(code, QString::fromUtf8(detail));
}

} // namespace

SqlConnection::SqlConnection(const QString &path)
{
    // The connection does its own locking only for its caller's one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqlError(rc, message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
}

SqlConnection::~SqlConnection()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

SqlStatement SqlConnection::prepare(const char *sql)
{
    const QByteArray key = QByteArray::fromRawData(sql, qsizetype(qstrlen(sql)));
    sqlite3_stmt *stmt = m_statements.value(key);
    if (!stmt) {
        if (const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            rc != SQLITE_OK)
            fail(m_db, rc);
        m_statements.insert(QByteArray(sql), stmt);
    }
    return SqlStatement(m_db, stmt, SqlStatement::Lifetime::Cached);
}

SqlStatement SqlConnection::prepareOnce(const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        fail(m_db, rc);
    }
    return SqlStatement(m_db, stmt, SqlStatement::Lifetime::Owned);
}

void SqlConnection::exec(const char *sql)
{
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        fail(m_db, rc);
}

int SqlConnection::changes() const
{
    return sqlite3_changes(m_db);
}

} // namespace vantu::sqlite
