// The cache database's tables and their upgrades, versioned by PRAGMA user_version.
#pragma once

namespace vantu::sqlite {
class SqlConnection;
}

namespace vantu::data {

class CacheSchema
{
public:
    // Version 1: seven tables; version 2 adds drafts; version 3 adds the local search index;
    // version 4 re-indexes a message only when its body changes.
    static constexpr int CURRENT_VERSION = 4;

    // Brings the file up to `target` (CURRENT_VERSION by default), each step in its own transaction,
    // keeping the data. Returns the version found before. Throws sqlite::SqlError, also for a file
    // written by a newer program, which is left untouched.
    static int upgrade(sqlite::SqlConnection &connection, int target = CURRENT_VERSION);
    static int version(sqlite::SqlConnection &connection);
};

} // namespace vantu::data
