/*
 * Wraps one sqlite3_stmt and the connection it came from. Binders place values by 1-based index
 * and return the statement for chaining; next() steps and the column readers read the current row.
 * Every failing SQLite call becomes a thrown SqlError carrying the code and the connection's
 * message. Bound text and blobs are passed with SQLITE_TRANSIENT, so SQLite takes its own copy and
 * the QByteArray temporaries may end right after the call.
 */
#include "sqlite/SqlStatement.h"

#include "sqlite/SqlError.h"

#include <sqlite3.h>

namespace vantu::sqlite {

SqlStatement::SqlStatement(sqlite3 *db, sqlite3_stmt *stmt, Lifetime lifetime)
    : m_db(db)
    , m_stmt(stmt)
    , m_lifetime(lifetime)
{
}

SqlStatement::~SqlStatement()
{
    // An owned handle is finalized and never reset. A cached one must survive for its next user,
    // so it is rewound and its bound values cleared instead. The return codes are ignored because
    // throwing from a destructor would end the program.
    if (m_lifetime == Lifetime::Owned) {
        sqlite3_finalize(m_stmt);
        return;
    }
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void SqlStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw SqlError(rc, errorText());
}

SqlStatement &SqlStatement::bind(int index, const QString &text)
{
    // A null QString binds NULL, but an empty non-null one binds the empty text. bindAll takes
    // another route and binds both as text.
    return text.isNull() ? bindNull(index) : bindText(index, text.toUtf8());
}

SqlStatement &SqlStatement::bind(int index, const std::optional<QString> &text)
{
    return text ? bindText(index, *text) : bindNull(index);
}

SqlStatement &SqlStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

SqlStatement &SqlStatement::bindText(int index, QStringView text)
{
    return bindText(index, text.toUtf8());
}

SqlStatement &SqlStatement::bindText(int index, const QByteArray &utf8)
{
    // A null data pointer would bind NULL.
    check(sqlite3_bind_text64(m_stmt, index, utf8.isEmpty() ? "" : utf8.constData(), sqlite3_uint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

SqlStatement &SqlStatement::bindBlob(int index, const QByteArray &bytes)
{
    check(sqlite3_bind_blob64(m_stmt, index, bytes.isEmpty() ? "" : bytes.constData(), sqlite3_uint64(bytes.size()),
                              SQLITE_TRANSIENT));
    return *this;
}

SqlStatement &SqlStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

int SqlStatement::parameterIndex(const char *name) const
{
    const int index = sqlite3_bind_parameter_index(m_stmt, name);
    // SQLite reports an unknown name as index 0, which is turned into a SQLITE_RANGE error naming
    // the parameter.
    if (index == 0)
        throw SqlError(SQLITE_RANGE, QStringLiteral("no parameter named %1").arg(QString::fromUtf8(name)));
    return index;
}

void SqlStatement::bindArgument(int index, const std::optional<QString> &value)
{
    if (value)
        bindText(index, *value);
    else
        bindNull(index);
}

void SqlStatement::bindArgument(int index, const QVariant &value)
{
    // Null QVariants of any type bind NULL. Booleans become 0 or 1, and Int and LongLong bind as
    // integers. Every other type, doubles included, is bound as its toString() text.
    if (value.isNull())
        bindNull(index);
    else if (value.typeId() == QMetaType::Bool)
        bindArgument(index, value.toBool());
    else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        bind(index, value.toLongLong());
    else
        bindText(index, value.toString());
}

bool SqlStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    // SQLITE_ROW means a row is readable now and SQLITE_DONE ends the result. Any other code is
    // thrown with the connection's message.
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqlError(rc, errorText());
}

void SqlStatement::run()
{
    while (next()) {
    }
}

void SqlStatement::reset()
{
    // The code returned repeats the last step's failure, which was thrown then.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString SqlStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // The text is fetched before the byte count so the length is that of the UTF-8 form. A NULL
    // column gives a null pointer and so a null QString.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

std::optional<QString> SqlStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

qint64 SqlStatement::integer(int column) const
{
    // A NULL column reads as 0 here; isNull tells them apart.
    return sqlite3_column_int64(m_stmt, column);
}

QByteArray SqlStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return data ? QByteArray(data, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

QString SqlStatement::errorText() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

} // namespace vantu::sqlite
