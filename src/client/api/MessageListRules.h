#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace vantu::api {

// The cached message list of a channel: {items (newest first), hasReachedStart, fromCache}.
namespace messagelist {

inline constexpr auto ITEMS = "items";
inline constexpr auto HAS_REACHED_START = "hasReachedStart";
inline constexpr auto FROM_CACHE = "fromCache";

// The result of one page request: the reply as items; the start is reached when the page is
// shorter than the requested limit (50 when none was given).
QJsonObject pageResult(const QJsonArray &reply, const QJsonObject &args);
QJsonObject makeResult(const QJsonArray &items, bool hasReachedStart, bool fromCache);

// Merges a page into the cached list: a first page that shares nothing with a non-empty cached
// list and does not reach the start replaces it; otherwise the union by id (the page's copy
// wins), newest first. Either list may come in any order and hold an id twice.
QJsonValue merge(const QJsonValue &cached, const QJsonValue &incoming, const QJsonObject &args);

// Whether two message records are in list order (created_at descending, then id descending).
bool isNewerFirst(const QJsonObject &first, const QJsonObject &second);

// Applies `change` to the item with the id in a list result ({items}) or a thread (array).
// Returns false when no item has that id.
bool patchMessage(QJsonValue &result, const QString &messageId, const std::function<void(QJsonObject &)> &change);
// Replaces the item with the message's id.
bool replaceMessage(QJsonValue &result, const QJsonObject &message);
// Puts the message into a list result at its place by time (the front for a new message)
// unless its id is there.
void insertMessage(QJsonValue &listResult, const QJsonObject &message);
// Appends the message to a thread unless its id is there.
void appendToThread(QJsonValue &thread, const QJsonObject &message);

} // namespace messagelist

enum class ReactionChange { Add, Remove };

// One user's reaction change on a message record, in place.
void applyReactionChange(QJsonObject &message, const QString &emoji, const QString &userId, ReactionChange change);
// Remove when the user's id is among the emoji's reactors, else add.
ReactionChange reactionChangeFor(const QJsonObject &message, const QString &emoji, const QString &userId);

} // namespace vantu::api
