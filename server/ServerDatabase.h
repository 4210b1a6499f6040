#pragma once

#include "SqlStatement.h"

#include <QString>

struct sqlite3;

namespace vantu::server {

// The server's SQLite connection (WAL mode) and its schema.
class ServerDatabase
{
public:
    ServerDatabase() = default;
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    // Opens (creating when needed) and brings the schema up to date.
    bool open(const QString &path, QString *error);

    SqlStatement prepare(const char *sql) { return SqlStatement(m_db, sql); }

    template <typename... Args> void exec(const char *sql, const Args &...args)
    {
        SqlStatement statement(m_db, sql);
        statement.bindAll(args...).run();
    }

    // Number of rows changed by the last statement.
    int changes() const;

    void begin();
    void commit();
    void rollback();

private:
    void migrate();
    void execScript(const char *sql);

    sqlite3 *m_db = nullptr;
};

// Keeps a write transaction open for a scope; rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(ServerDatabase &db)
        : m_db(db)
    {
        m_db.begin();
    }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    ServerDatabase &m_db;
    bool m_done = false;
};

} // namespace vantu::server
