#pragma once

namespace vantu::sqlite {

class SqlConnection;

// BEGIN IMMEDIATE … COMMIT for a scope; rolled back when left without commit(). Throws SqlError
// when it cannot begin or commit.
class SqlTransaction
{
public:
    explicit SqlTransaction(SqlConnection &connection);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;
    void commit();

private:
    SqlConnection &m_connection;
    bool m_done = false;
};

} // namespace vantu::sqlite
