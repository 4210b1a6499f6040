// One SQLite connection, used by one thread at a time. Statements are prepared from it either
// once (finalized after use) or kept for the connection's life and reused by their SQL text.
#pragma once

#include "sqlite/SqlStatement.h"

#include <QByteArray>
#include <QHash>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace vantu::sqlite {

class SqlConnection
{
public:
    // Opens (creating if needed) the file; throws SqlError.
    explicit SqlConnection(const QString &path);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Kept and reused for the same SQL text: for the fixed statements a program runs again and again.
    // One statement text is in use once at a time.
    SqlStatement prepare(const char *sql);
    // Finalized when it goes: for statement texts built at run time, or used while the same text runs.
    SqlStatement prepareOnce(const char *sql);
    // Runs one or more statements without parameters (schema, pragmas, transaction control).
    void exec(const char *sql);
    // Rows changed by the most recent statement.
    int changes() const;

private:
    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
};

} // namespace vantu::sqlite
