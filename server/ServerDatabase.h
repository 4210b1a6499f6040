#pragma once

#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"
#include "sqlite/SqlStatement.h"
#include "sqlite/SqlTransaction.h"

#include <QString>

#include <memory>

namespace vantu::server {

// The server's SQLite connection (WAL mode) and its schema.
class ServerDatabase
{
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    // Opens (creating when needed) and brings the schema up to date.
    bool open(const QString &path, QString *error);

    // Statements are prepared for each use: many texts are built per request.
    sqlite::SqlStatement prepare(const char *sql) { return m_connection->prepareOnce(sql); }

    template <typename... Args> void exec(const char *sql, const Args &...args) { prepare(sql).bindAll(args...).run(); }

    // Number of rows changed by the last statement.
    int changes() const { return m_connection->changes(); }

    // For write transactions (sqlite::SqlTransaction).
    sqlite::SqlConnection &connection() { return *m_connection; }

private:
    void migrate();

    std::unique_ptr<sqlite::SqlConnection> m_connection;
};

} // namespace vantu::server
