// The full-text index over cached message bodies that lets search work on this device, offline
// included. A trigram index matches any substring of three or more characters, also inside words
// and in scripts without spaces; shorter queries read the newest cached bodies directly.
//
// Each message's indexed text is its body with mention tokens ("@{id}" or "@id") replaced by the
// member's name when the cache knows it, so a mention is found by the name people see. Rows are
// removed by triggers whenever a message row goes (deletion, pruning, a removed channel, a wipe)
// or its body changes; CacheRecords indexes each message it writes that has no search row, and
// refreshes the mentions of members it stores.
// Synchronous; runs on the database worker thread only and throws sqlite::SqlError.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

namespace vantu::sqlite {
class SqlConnection;
}

namespace vantu::data {

// At most this many results, newest first, as the server answers.
inline constexpr int LOCAL_SEARCH_LIMIT = 20;
// A query shorter than this (in characters, not UTF-16 units) cannot use the trigram index.
inline constexpr int LOCAL_SEARCH_INDEXED_MIN_CHARS = 3;
// A short query reads at most this many of the organisation's newest cached messages.
inline constexpr int LOCAL_SEARCH_SCAN_LIMIT = 5000;
// Longer queries are cut to this many UTF-16 units, as the server refuses longer ones.
inline constexpr int LOCAL_SEARCH_MAX_QUERY = 200;

class LocalSearchIndex
{
public:
    // The schema step that adds the index, filled from the messages already stored.
    static void create(sqlite::SqlConnection &db);
    // The schema step that lets unchanged rows keep their search rows when stored again.
    static void createUpsertTriggers(sqlite::SqlConnection &db);
    // Indexes messages just written (rowid and record) that have no search row; does nothing in a
    // file without the index.
    static void indexMessages(sqlite::SqlConnection &db, const QList<std::pair<qint64, QJsonObject>> &messages);
    // Re-indexes the messages that mention any of these users whose name has changed since.
    static void refreshMentions(sqlite::SqlConnection &db, const QSet<QString> &userIds);

    // The organisation's cached messages whose text contains `query` (trimmed, case-insensitive),
    // newest first, as rows with `message`, `channel_name`, `channel_type` and `body_text` (the
    // body as indexed, mentions by name).
    static QJsonArray search(sqlite::SqlConnection &db, const QString &orgId, const QString &query,
                             int limit = LOCAL_SEARCH_LIMIT);

    // The text indexed for `body`; `nameOf` gives a user's name or an empty string. The mentioned
    // user ids with the names used are added to `mentions` when given.
    static QString searchText(const QString &body, const std::function<QString(const QString &)> &nameOf,
                              QList<std::pair<QString, QString>> *mentions = nullptr);
};

} // namespace vantu::data
