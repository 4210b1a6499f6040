/*
 * Builds the exception from a code and message; a low byte of NOTADB or CORRUPT counts as
 * corruption.
 */
#include "sqlite/SqlError.h"

#include <sqlite3.h>

namespace vantu::sqlite {

SqlError::SqlError(int code, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_code(code)
{
}

bool SqlError::isCorruption() const
{
    const int primary = m_code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

} // namespace vantu::sqlite
