#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace vantu::server {

// A failed SQLite call; the request boundary turns it into a 500 reply.
class SqlError : public std::runtime_error
{
public:
    SqlError(int code, const QString &message)
        : std::runtime_error(message.toStdString())
        , code(code)
    {
    }
    int code;
};

// One prepared statement with positional parameters (1-based, in the order bound).
class SqlStatement
{
public:
    SqlStatement(sqlite3 *db, const char *sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    SqlStatement &bind(const QString &value);
    SqlStatement &bind(const char *value) { return bind(QString::fromUtf8(value)); }
    SqlStatement &bind(QLatin1String value) { return bind(QString(value)); }
    SqlStatement &bind(qint64 value);
    SqlStatement &bind(int value) { return bind(qint64(value)); }
    SqlStatement &bind(bool value) { return bind(qint64(value ? 1 : 0)); }
    SqlStatement &bind(std::nullptr_t);
    SqlStatement &bind(const std::optional<QString> &value);
    SqlStatement &bind(const QVariant &value);
    SqlStatement &bindBlob(const QByteArray &value);

    template <typename... Args> SqlStatement &bindAll(const Args &...args)
    {
        (bind(args), ...);
        return *this;
    }

    // Steps once; true while a row is available.
    bool next();
    // Steps to the end, for statements without rows.
    void run();

    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    QVariant nullableText(int column) const; // QVariant() for NULL, for JSON nulls
    qint64 integer(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_nextIndex = 1;
};

} // namespace vantu::server
