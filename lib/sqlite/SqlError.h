// A failed SQLite call, thrown by the library's connection and statements. Callers turn it into an
// error value at their boundary (a 500 reply on the server, a failed result in the cache).
#pragma once

#include <QString>

#include <stdexcept>

namespace vantu::sqlite {

class SqlError : public std::runtime_error
{
public:
    SqlError(int code, const QString &message);
    // SQLite's result code, extended codes included (its low byte is the primary code).
    int code() const { return m_code; }
    // The file is not a database or is damaged: the caller may set it aside.
    bool isCorruption() const;

private:
    int m_code;
};

} // namespace vantu::sqlite
