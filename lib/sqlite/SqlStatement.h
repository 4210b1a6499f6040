// One prepared SQLite statement: parameters bound by index or name, rows stepped through, columns
// read. Failures throw SqlError with SQLite's code and message.
#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstddef>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vantu::sqlite {

class SqlStatement
{
public:
    // Owned: finalized when it goes. Cached: the connection keeps it; when it goes it is reset
    // and its parameters cleared, so the next user starts clean.
    enum class Lifetime { Owned, Cached };

    SqlStatement(sqlite3 *db, sqlite3_stmt *stmt, Lifetime lifetime);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    // Parameters are numbered from 1. A null QString binds NULL, an empty one the empty text.
    SqlStatement &bind(int index, const QString &text);
    SqlStatement &bind(int index, const std::optional<QString> &text);
    SqlStatement &bind(int index, qint64 value);
    // Always text: a null string binds the empty text.
    SqlStatement &bindText(int index, QStringView text);
    SqlStatement &bindText(int index, const QByteArray &utf8);
    // An empty array is still a value, not NULL.
    SqlStatement &bindBlob(int index, const QByteArray &bytes);
    SqlStatement &bindNull(int index);
    // The index of a named parameter (":name", "@name" or "$name" as written); throws when the
    // statement has no such parameter.
    int parameterIndex(const char *name) const;

    // Binds parameters 1..n in order: strings as text (a null QString too), integers, bools as 0
    // or 1, byte arrays as blobs; nullptr, std::nullopt and a null QVariant as NULL.
    template <typename... Args> SqlStatement &bindAll(const Args &...args)
    {
        int index = 1;
        (bindArgument(index++, args), ...);
        return *this;
    }

    // Steps once; true while a row is available.
    bool next();
    // Steps to the end, for statements without rows.
    void run();
    // Back to before the first step with no parameters bound, to run it again.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    // A NULL column reads as a null QString.
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;

    // The connection's message for its most recent failure.
    QString errorText() const;

private:
    void bindArgument(int index, const QString &value) { bindText(index, value); }
    void bindArgument(int index, QLatin1StringView value) { bindText(index, QString(value)); }
    void bindArgument(int index, const char *value) { bindText(index, QByteArray(value)); }
    void bindArgument(int index, qint64 value) { bind(index, value); }
    void bindArgument(int index, int value) { bind(index, qint64(value)); }
    void bindArgument(int index, bool value) { bind(index, qint64(value ? 1 : 0)); }
    void bindArgument(int index, std::nullptr_t) { bindNull(index); }
    void bindArgument(int index, const std::optional<QString> &value);
    void bindArgument(int index, const QByteArray &value) { bindBlob(index, value); }
    void bindArgument(int index, const QVariant &value);
    void check(int rc) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
    Lifetime m_lifetime;
};

} // namespace vantu::sqlite
