#include "data/CacheSchema.h"

#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"
#include "sqlite/SqlTransaction.h"

#include <sqlite3.h>

namespace vantu::data {

namespace {

// Each record's JSON is kept whole in `record`; the other columns exist for keys, indexes and the
// fields the cache adds to a server record.
constexpr const char *VERSION_1 = R"sql(
CREATE TABLE channels (
    id TEXT PRIMARY KEY NOT NULL,
    organization_id TEXT,
    last_message_at TEXT,
    created_at TEXT,
    cached_at INTEGER NOT NULL,
    has_reached_start INTEGER NOT NULL DEFAULT 0,
    record TEXT NOT NULL
);
CREATE INDEX channels_organization_id ON channels (organization_id);
CREATE INDEX channels_last_message_at ON channels (last_message_at);

CREATE TABLE messages (
    id TEXT PRIMARY KEY NOT NULL,
    channel_id TEXT,
    parent_message_id TEXT,
    created_at TEXT,
    org_id TEXT,
    cached_at INTEGER NOT NULL,
    record TEXT NOT NULL
);
CREATE INDEX messages_channel_id ON messages (channel_id);
CREATE INDEX messages_parent_message_id ON messages (parent_message_id);
CREATE INDEX messages_channel_id_created_at ON messages (channel_id, created_at);

CREATE TABLE members (
    id TEXT PRIMARY KEY NOT NULL,
    channel_id TEXT,
    user_id TEXT,
    org_id TEXT,
    record TEXT NOT NULL
);
CREATE INDEX members_channel_id ON members (channel_id);
CREATE INDEX members_channel_id_user_id ON members (channel_id, user_id);

CREATE TABLE orgMembers (
    id TEXT PRIMARY KEY NOT NULL,
    organization_id TEXT,
    record TEXT NOT NULL
);
CREATE INDEX orgMembers_organization_id ON orgMembers (organization_id);

CREATE TABLE outbox (
    client_msg_id TEXT PRIMARY KEY NOT NULL,
    org_id TEXT,
    channel_id TEXT,
    status TEXT NOT NULL,
    created_at TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    record TEXT NOT NULL
);
CREATE INDEX outbox_org_id_channel_id ON outbox (org_id, channel_id);
CREATE INDEX outbox_status ON outbox (status);
CREATE INDEX outbox_created_at ON outbox (created_at);

CREATE TABLE outboxFiles (
    id TEXT PRIMARY KEY NOT NULL,
    client_msg_id TEXT NOT NULL,
    name TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    blob BLOB NOT NULL
);
CREATE INDEX outboxFiles_client_msg_id ON outboxFiles (client_msg_id);

CREATE TABLE meta (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT
);
)sql";

// Step 2 only adds a table, so a file at version 1 keeps all its existing rows. Like the version 1
// tables, drafts keep the whole JSON in `record`, with indexes on the org, channel and update-time
// copies.
constexpr const char *VERSION_2 = R"sql(
CREATE TABLE drafts (
    id TEXT PRIMARY KEY NOT NULL,
    org_id TEXT,
    channel_id TEXT,
    updated_at TEXT,
    record TEXT NOT NULL
);
CREATE INDEX drafts_org_id ON drafts (org_id);
CREATE INDEX drafts_channel_id ON drafts (channel_id);
CREATE INDEX drafts_updated_at ON drafts (updated_at);
)sql";

// Runs inside upgrade's transaction for the step, after that step's SQL, so the new number is
// committed together with the step's changes.
void setVersion(sqlite::SqlConnection &connection, int version)
{
    // PRAGMA takes no bound parameters; the value is our own constant.
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    connection.exec(sql.constData());
}

} // namespace

// A newly created SQLite file reports user_version 0, and so does a statement that yields no row,
// so upgrade starts such a file at step 1.
int CacheSchema::version(sqlite::SqlConnection &connection)
{
    sqlite::SqlStatement statement = connection.prepare("PRAGMA user_version");
    return statement.next() ? int(statement.integer(0)) : 0;
}

// For example, a file at version 2 upgraded to target 4 runs steps 3 and 4 and returns 2. The
// check compares against CURRENT_VERSION, not target, so a target below the found version simply
// runs no steps.
int CacheSchema::upgrade(sqlite::SqlConnection &connection, int target)
{
    const int found = version(connection);
    if (found > CURRENT_VERSION) {
        throw sqlite::SqlError(SQLITE_ERROR,
                               QStringLiteral("the cache database has schema version %1, newer than this program's %2")
                                   .arg(found)
                                   .arg(CURRENT_VERSION));
    }
    // One step per transaction, re-reading the version inside it: another process may have
    // upgraded the file in between.
    for (int step = found + 1; step <= target; ++step) {
        sqlite::SqlTransaction transaction(connection);
        // Another process may have finished this step after `found` was read; the step is then
        // skipped without running its SQL or writing a version.
        if (version(connection) >= step)
            continue;
        switch (step) {
        case 1:
            connection.exec(VERSION_1);
            break;
        case 2:
            connection.exec(VERSION_2);
            break;
        case 3:
            // The SQL for steps 3 and 4 belongs to LocalSearchIndex, so changing the search
            // index's shape means adding a new step here rather than editing these.
            LocalSearchIndex::create(connection);
            break;
        case 4:
            LocalSearchIndex::createUpsertTriggers(connection);
            break;
        }
        // If the step's SQL throws, control leaves the loop before setVersion and commit, and the
        // error reaches the caller.
        setVersion(connection, step);
        transaction.commit();
    }
    return found;
}

} // namespace vantu::data
