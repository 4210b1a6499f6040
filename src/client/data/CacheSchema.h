// The cache database's tables and their upgrades, versioned by PRAGMA user_version.
#pragma once

namespace vantu::data {

class CacheConnection;

class CacheSchema
{
public:
    // Version 1: seven tables; version 2 adds drafts; version 3 adds the local search index;
    // version 4 re-indexes a message only when its body changes.
    static constexpr int CURRENT_VERSION = 4;

    // Brings the file up to `target` (CURRENT_VERSION by default), each step in its own transaction,
    // keeping the data. Returns the version found before. Throws CacheSqlError, also for a file
    // written by a newer program, which is left untouched.
    static int upgrade(CacheConnection &connection, int target = CURRENT_VERSION);
    static int version(CacheConnection &connection);
};

} // namespace vantu::data
