#include "ServerDatabase.h"

namespace vantu::server {

namespace {

// Version 1: everything the chat protocol stores.
constexpr const char *SCHEMA_V1 = R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, full_name TEXT, title TEXT, phone TEXT, image TEXT,
  status_emoji TEXT, status_text TEXT, created_at TEXT NOT NULL);
CREATE TABLE otp_codes (
  email TEXT PRIMARY KEY, code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL, tries INTEGER NOT NULL DEFAULT 0);
CREATE TABLE otp_sends (email TEXT NOT NULL, sent_at INTEGER NOT NULL);
CREATE INDEX otp_sends_email ON otp_sends(email, sent_at);
CREATE TABLE access_tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, expires_at INTEGER NOT NULL);
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL, used_at INTEGER);
CREATE TABLE oauth_clients (
  client_id TEXT PRIMARY KEY, client_name TEXT, redirect_uris TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE oauth_codes (
  code_hash TEXT PRIMARY KEY, client_id TEXT NOT NULL, redirect_uri TEXT NOT NULL, user_id TEXT NOT NULL,
  code_challenge TEXT NOT NULL, expires_at INTEGER NOT NULL, used_at INTEGER);
CREATE TABLE organizations (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, slug TEXT NOT NULL UNIQUE, image TEXT, created_at TEXT NOT NULL);
CREATE TABLE roles (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  name TEXT NOT NULL, permissions TEXT NOT NULL, UNIQUE(organization_id, name));
CREATE TABLE org_members (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, role_id TEXT NOT NULL REFERENCES roles(id),
  joined_at TEXT NOT NULL, UNIQUE(organization_id, user_id));
CREATE TABLE invitations (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  email TEXT NOT NULL, role_id TEXT NOT NULL REFERENCES roles(id), token_hash TEXT NOT NULL UNIQUE,
  invited_by TEXT NOT NULL, created_at TEXT NOT NULL, expires_at INTEGER NOT NULL, accepted_at TEXT);
CREATE TABLE channels (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  type TEXT NOT NULL, name TEXT, topic TEXT, description TEXT, icon_emoji TEXT, icon_image TEXT,
  is_archived INTEGER NOT NULL DEFAULT 0, dm_key TEXT, created_by TEXT, created_at TEXT NOT NULL,
  last_message_at TEXT);
CREATE INDEX channels_org ON channels(organization_id, type);
CREATE UNIQUE INDEX channels_dm_key ON channels(organization_id, dm_key) WHERE dm_key IS NOT NULL;
CREATE TABLE channel_members (
  id TEXT PRIMARY KEY, channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, role TEXT NOT NULL DEFAULT 'member',
  is_starred INTEGER NOT NULL DEFAULT 0, is_muted INTEGER NOT NULL DEFAULT 0,
  notification_pref TEXT NOT NULL DEFAULT 'all', last_read_seq INTEGER NOT NULL DEFAULT 0,
  joined_at TEXT NOT NULL, UNIQUE(channel_id, user_id));
CREATE INDEX channel_members_user ON channel_members(user_id);
CREATE TABLE messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,
  channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  parent_message_id TEXT, author_id TEXT NOT NULL REFERENCES users(id), body TEXT NOT NULL,
  created_at TEXT NOT NULL, edited_at TEXT, is_pinned INTEGER NOT NULL DEFAULT 0, pinned_at TEXT,
  client_msg_id TEXT, UNIQUE(author_id, client_msg_id));
CREATE INDEX messages_channel_page ON messages(channel_id, parent_message_id, created_at, id);
CREATE INDEX messages_parent ON messages(parent_message_id, created_at);
CREATE INDEX messages_channel_seq ON messages(channel_id, seq);
CREATE VIRTUAL TABLE messages_fts USING fts5(body, content='messages', content_rowid='seq');
CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, body) VALUES (new.seq, new.body); END;
CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, body) VALUES ('delete', old.seq, old.body); END;
CREATE TRIGGER messages_fts_update AFTER UPDATE OF body ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, body) VALUES ('delete', old.seq, old.body);
  INSERT INTO messages_fts(rowid, body) VALUES (new.seq, new.body); END;
CREATE TABLE reactions (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE, user_id TEXT NOT NULL,
  emoji TEXT NOT NULL, created_seq INTEGER NOT NULL, PRIMARY KEY (message_id, emoji, user_id));
CREATE TABLE attachments (
  id TEXT PRIMARY KEY, message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  filename TEXT NOT NULL, mime_type TEXT NOT NULL, size INTEGER NOT NULL, stored_name TEXT NOT NULL,
  created_at TEXT NOT NULL);
CREATE INDEX attachments_message ON attachments(message_id);
CREATE TABLE notifications (
  id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, title TEXT NOT NULL,
  body TEXT, channel_id TEXT, message_id TEXT, created_at TEXT NOT NULL, read_at TEXT);
CREATE INDEX notifications_user ON notifications(user_id, created_at);
CREATE TABLE push_subscriptions (
  endpoint TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  p256dh TEXT NOT NULL, auth TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE code_sessions (
  id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  title TEXT NOT NULL, language TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active', created_by TEXT NOT NULL,
  created_at TEXT NOT NULL, last_active_at TEXT, card_message_id TEXT, document BLOB);
CREATE TABLE media_files (stored_name TEXT PRIMARY KEY, mime_type TEXT NOT NULL);
)sql";

// Version 2: tokens belong to a sign-in session (one refresh chain), so signing out withdraws
// every access token handed out in it.
constexpr const char *SCHEMA_V2 = R"sql(
ALTER TABLE access_tokens ADD COLUMN session_id TEXT;
ALTER TABLE refresh_tokens ADD COLUMN session_id TEXT;
CREATE INDEX access_tokens_session ON access_tokens(session_id);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);
)sql";

// Both the skip test and the stamp use this number, so a new step needs its own block in migrate
// and this value raised to match.
constexpr int SCHEMA_VERSION = 2;

} // namespace

ServerDatabase::ServerDatabase() = default;
ServerDatabase::~ServerDatabase() = default;

bool ServerDatabase::open(const QString &path, QString *error)
{
    try {
        // A second open replaces the earlier connection.
        m_connection = std::make_unique<sqlite::SqlConnection>(path);
        // SQLite enforces foreign keys only when a connection asks for it, so the schema's ON
        // DELETE CASCADE clauses act only because of this line. WAL lets readers go on while a
        // write is in progress. NORMAL syncs less often than full mode.
        m_connection->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
        migrate();
    } catch (const sqlite::SqlError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void ServerDatabase::migrate()
{
    // A fresh file reads 0 here, and a missing row is also taken as 0.
    sqlite::SqlStatement version = prepare("PRAGMA user_version");
    const int current = version.next() ? int(version.integer(0)) : 0;
    // A file stamped 2 or higher is left untouched, including one stamped by a newer schema than
    // this code knows.
    if (current >= SCHEMA_VERSION)
        return;
    // One transaction covers every step and the stamp, so the commit writes them together.
    sqlite::SqlTransaction tx(*m_connection);
    // Example: a new file at 0 runs V1 then V2, while a file at 1 runs only V2, which adds
    // session_id columns to tables V1 created. The steps must stay in this order.
    if (current < 1)
        m_connection->exec(SCHEMA_V1);
    if (current < 2)
        m_connection->exec(SCHEMA_V2);
    m_connection->exec(QByteArray("PRAGMA user_version = " + QByteArray::number(SCHEMA_VERSION)).constData());
    // If any step throws, this commit is not reached and the exception goes on to open.
    tx.commit();
}

} // namespace vantu::server
