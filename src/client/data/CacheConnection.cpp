/*
 * Wraps one SQLite handle. CacheConnection opens the file with extended result codes and a busy
 * timeout, and prepares each distinct SQL text once. The prepared statement is handed out as a
 * CacheStatement that binds, steps and reads columns, then resets the shared statement when it
 * goes out of scope. CacheTransaction brackets work in BEGIN IMMEDIATE and rolls back from its
 * destructor unless commit() ran. Every SQLite failure becomes a CacheSqlError carrying the result
 * code.
 */
#include "data/CacheConnection.h"

#include <sqlite3.h>

namespace vantu::data {

Q_LOGGING_CATEGORY(lcCacheDatabase, "vantu.data.cache")

namespace {

// Other processes of the same user share the file; a writer there makes us wait, not fail.
constexpr int BUSY_TIMEOUT_MS = 5000;

[[noreturn]] void fail(sqlite3 *db, int code)
{
    // With a handle, the connection's own message for the last failure is used; without one, only
    // SQLite's generic text for the code.
    const char *detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw CacheSqlError(code, QString::fromUtf8(detail));
}

} // namespace

CacheSqlError::CacheSqlError(int code, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_code(code)
{
}

bool CacheSqlError::isCorruption() const
{
    // Extended codes are switched on when the connection opens, so the low byte is the primary
    // code: an extended corruption code masks down to SQLITE_CORRUPT.
    const int primary = m_code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

CacheStatement::CacheStatement(sqlite3 *db, sqlite3_stmt *stmt)
    : m_db(db)
    , m_stmt(stmt)
{
}

CacheStatement::~CacheStatement()
{
    // The statement stays cached in the connection, so reset and cleared bindings keep leftover
    // rows or parameters from reaching the next user of the same SQL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

CacheStatement &CacheStatement::bind(int index, const QString &text)
{
    // QString() binds NULL while QString("") binds empty text.
    return text.isNull() ? bindNull(index) : bindText(index, text.toUtf8());
}

CacheStatement &CacheStatement::bindText(int index, const QByteArray &utf8)
{
    // An empty array is given "" rather than its data pointer, since SQLite binds NULL for a null
    // pointer; SQLITE_TRANSIENT makes SQLite copy the bytes, which bind(QString) hands over as a
    // temporary.
    if (const int rc = sqlite3_bind_text(m_stmt, index, utf8.isEmpty() ? "" : utf8.constData(), int(utf8.size()),
                                         SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        fail(m_db, rc);
    return *this;
}

CacheStatement &CacheStatement::bind(int index, const std::optional<QString> &text)
{
    return text ? bind(index, *text) : bindNull(index);
}

CacheStatement &CacheStatement::bind(int index, qint64 value)
{
    if (const int rc = sqlite3_bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        fail(m_db, rc);
    return *this;
}

CacheStatement &CacheStatement::bindBlob(int index, const QByteArray &bytes)
{
    // An empty file is still a value, not NULL.
    if (const int rc = sqlite3_bind_blob64(m_stmt, index, bytes.isEmpty() ? "" : bytes.constData(),
                                           sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        fail(m_db, rc);
    return *this;
}

CacheStatement &CacheStatement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_stmt, index); rc != SQLITE_OK)
        fail(m_db, rc);
    return *this;
}

bool CacheStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code, including SQLITE_BUSY after the busy timeout, throws.
    fail(m_db, rc);
}

void CacheStatement::run()
{
    // Steps until SQLITE_DONE, discarding any rows.
    while (step()) {
    }
}

bool CacheStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString CacheStatement::text(int column) const
{
    if (isNull(column))
        return {};
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray CacheStatement::bytes(int column) const
{
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A zero-length blob and a NULL column both come back as an empty array; isNull() tells them
    // apart.
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

qint64 CacheStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

CacheConnection::CacheConnection(const QString &path)
{
    // NOMUTEX leaves the connection without SQLite's own locking, so it must stay on one thread.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails; it is closed here so it does not
        // leak.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw CacheSqlError(rc, message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
}

CacheConnection::~CacheConnection()
{
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

CacheStatement CacheConnection::prepare(const char *sql)
{
    // Wraps the caller's text without copying, just for the lookup; the insert below stores a real
    // copy, because the key must outlive that pointer.
    const QByteArray key = QByteArray::fromRawData(sql, qsizetype(qstrlen(sql)));
    sqlite3_stmt *stmt = m_statements.value(key);
    if (!stmt) {
        if (const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            rc != SQLITE_OK)
            fail(m_db, rc);
        // The same SQL text always yields the same statement, so two CacheStatements for one text
        // alive at once would share it.
        m_statements.insert(QByteArray(sql), stmt);
    }
    return CacheStatement(m_db, stmt);
}

void CacheConnection::exec(const char *sql)
{
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        fail(m_db, rc);
}

int CacheConnection::changes() const
{
    return sqlite3_changes(m_db);
}

CacheTransaction::CacheTransaction(CacheConnection &connection)
    : m_connection(connection)
{
    // IMMEDIATE takes the write lock at the start, so waiting for another process happens here
    // rather than at a later write inside the transaction.
    m_connection.exec("BEGIN IMMEDIATE");
}

CacheTransaction::~CacheTransaction()
{
    if (!m_done) {
        // A destructor must not throw, so a failed rollback is only logged.
        try {
            m_connection.exec("ROLLBACK");
        } catch (const CacheSqlError &error) {
            qCWarning(lcCacheDatabase) << "rollback failed:" << error.what();
        }
    }
}

void CacheTransaction::commit()
{
    m_connection.exec("COMMIT");
    // Set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back.
    m_done = true;
}

} // namespace vantu::data
