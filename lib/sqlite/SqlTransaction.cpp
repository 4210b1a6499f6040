#include "sqlite/SqlTransaction.h"

#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

#include <QLoggingCategory>

namespace vantu::sqlite {

Q_LOGGING_CATEGORY(lcSqlite, "vantu.sqlite")

SqlTransaction::SqlTransaction(SqlConnection &connection)
    : m_connection(connection)
{
    m_connection.exec("BEGIN IMMEDIATE");
}

SqlTransaction::~SqlTransaction()
{
    if (m_done)
        return;
    try {
        m_connection.exec("ROLLBACK");
    } catch (const SqlError &error) {
        // SQLite may have rolled back already after the failure that brought us here.
        qCWarning(lcSqlite) << "rollback failed:" << error.what();
    }
}

void SqlTransaction::commit()
{
    m_connection.exec("COMMIT");
    m_done = true;
}

} // namespace vantu::sqlite
