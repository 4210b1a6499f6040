/*
 * Wraps one prepared SQLite statement: the constructor prepares it, the bind overloads fill
 * parameters left to right through a running index, next and run step it, and the column readers
 * read the current row. Failures in preparing or stepping are thrown as SqlError with SQLite's
 * code and the connection's latest message, and the destructor finalizes the statement.
 */
#include "SqlStatement.h"

#include <sqlite3.h>

namespace vantu::server {

namespace {
// The message is read at once because it belongs to the connection and the next call on that
// connection replaces it.
[[noreturn]] void fail(sqlite3 *db, int code)
{
    throw SqlError(code, QString::fromUtf8(sqlite3_errmsg(db)));
}
} // namespace

SqlStatement::SqlStatement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc);
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

SqlStatement &SqlStatement::bind(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is destroyed when this
    // method returns; each bind advances m_nextIndex, so bind order must match placeholder order.
    sqlite3_bind_text(m_stmt, m_nextIndex++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

SqlStatement &SqlStatement::bind(qint64 value)
{
    sqlite3_bind_int64(m_stmt, m_nextIndex++, value);
    return *this;
}

SqlStatement &SqlStatement::bind(std::nullptr_t)
{
    sqlite3_bind_null(m_stmt, m_nextIndex++);
    return *this;
}

SqlStatement &SqlStatement::bind(const std::optional<QString> &value)
{
    return value ? bind(*value) : bind(nullptr);
}

SqlStatement &SqlStatement::bind(const QVariant &value)
{
    // Bool is tested before the integer types and becomes 0 or 1; any other non-null type, doubles
    // included, is bound as its string form.
    if (value.isNull())
        return bind(nullptr);
    if (value.typeId() == QMetaType::Bool)
        return bind(value.toBool());
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return bind(value.toLongLong());
    return bind(value.toString());
}

SqlStatement &SqlStatement::bindBlob(const QByteArray &value)
{
    sqlite3_bind_blob(m_stmt, m_nextIndex++, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
}

bool SqlStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any code other than SQLITE_ROW or SQLITE_DONE, such as a constraint failure, throws
    // SqlError.
    fail(m_db, rc);
}

void SqlStatement::run()
{
    while (next()) {
    }
}

QString SqlStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // A NULL column gives a null pointer and so a null QString; the byte count is taken after the
    // text call so it measures the converted text.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray SqlStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return data ? QByteArray(data, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

std::optional<QString> SqlStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

QVariant SqlStatement::nullableText(int column) const
{
    return isNull(column) ? QVariant() : QVariant(text(column));
}

qint64 SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace vantu::server
