// One SQLite connection of the cache database with its prepared statements. Used only on the
// database worker thread; failures throw CacheSqlError, which the worker turns into error values.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QString>

#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace vantu::data {

Q_DECLARE_LOGGING_CATEGORY(lcCacheDatabase)

class CacheSqlError : public std::runtime_error
{
public:
    CacheSqlError(int code, const QString &message);
    int code() const { return m_code; }
    // The file is not a database or is damaged: the caller may set it aside.
    bool isCorruption() const;

private:
    int m_code;
};

// A prepared statement borrowed from the connection's cache; reset when it goes out of scope.
class CacheStatement
{
public:
    CacheStatement(sqlite3 *db, sqlite3_stmt *stmt);
    ~CacheStatement();
    CacheStatement(const CacheStatement &) = delete;
    CacheStatement &operator=(const CacheStatement &) = delete;

    // Parameters are numbered from 1. A null QString binds SQL NULL.
    CacheStatement &bind(int index, const QString &text);
    CacheStatement &bind(int index, const std::optional<QString> &text);
    CacheStatement &bind(int index, qint64 value);
    CacheStatement &bindText(int index, const QByteArray &utf8);
    CacheStatement &bindBlob(int index, const QByteArray &bytes);
    CacheStatement &bindNull(int index);

    // true while a row is available; throws on failure.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    QString text(int column) const;
    QByteArray bytes(int column) const;
    qint64 integer(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
};

class CacheConnection
{
public:
    // Opens (creating if needed) the file; throws CacheSqlError.
    explicit CacheConnection(const QString &path);
    ~CacheConnection();
    CacheConnection(const CacheConnection &) = delete;
    CacheConnection &operator=(const CacheConnection &) = delete;

    // Statements are prepared once per SQL text and kept for the life of the connection.
    CacheStatement prepare(const char *sql);
    // Runs one or more statements without parameters (schema, pragmas).
    void exec(const char *sql);
    int changes() const;

private:
    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
};

// BEGIN IMMEDIATE … COMMIT; rolled back when left without commit().
class CacheTransaction
{
public:
    explicit CacheTransaction(CacheConnection &connection);
    ~CacheTransaction();
    CacheTransaction(const CacheTransaction &) = delete;
    CacheTransaction &operator=(const CacheTransaction &) = delete;
    void commit();

private:
    CacheConnection &m_connection;
    bool m_done = false;
};

} // namespace vantu::data
