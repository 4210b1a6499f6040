/*
 * Keeps a channel's cached message list newest first, ordering rows by created_at and then id,
 * both compared as strings. merge folds each fetched page into the cached list by id, either
 * replacing the list, re-sorting everything, or inserting the page into a list already in order.
 * The patch helpers find one item by id and rewrite only that item, while insertMessage and
 * appendToThread skip ids already present. applyReactionChange and reactionChangeFor edit and read
 * one message record's reactions array.
 */
#include "api/MessageListRules.h"

#include "api/ApiResult.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace vantu::api {

namespace messagelist {

namespace {

const QString ID = QStringLiteral("id");
const QString CREATED_AT = QStringLiteral("created_at");

QJsonArray itemsOf(const QJsonValue &result)
{
    return result.toObject().value(QLatin1String(ITEMS)).toArray();
}

struct Row
{
    QString createdAt;
    QString id;
    QJsonValue value;
};

// This is a strict ordering: it is true when a has the later created_at, or the same created_at
// and the larger id. Two equal rows give false both ways.
bool rowNewerFirst(const Row &a, const Row &b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return a.id > b.id;
}

Row rowOf(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    // Missing fields become empty strings, which sort last in this descending order.
    return {object.value(CREATED_AT).toString(), object.value(ID).toString(), value};
}

// One row per id, in the items' order; a later copy of an id replaces an earlier one.
std::vector<Row> uniqueRows(const QJsonArray &items)
{
    std::vector<Row> rows;
    rows.reserve(size_t(items.size()));
    QHash<QString, size_t> positions;
    positions.reserve(items.size());
    for (const QJsonValue &item : items) {
        Row row = rowOf(item);
        const auto known = positions.constFind(row.id);
        if (known != positions.constEnd()) {
            // Example: items [a(old), b, a(new)] give [a(new), b]. The later copy takes the first
            // copy's slot, not its own later position.
            rows[known.value()] = std::move(row);
            continue;
        }
        positions.insert(row.id, rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

QJsonArray itemsOfRows(const std::vector<Row> &rows)
{
    QJsonArray items;
    for (const Row &row : rows)
        items.append(row.value);
    return items;
}

// What one pass over a cached list finds.
struct CachedScan
{
    QList<qsizetype> replaced; // positions of the rows whose id the page holds, ascending
    bool inOrder = true;       // strictly newest first, and no id twice
};

CachedScan scanCached(const QJsonArray &items, const QSet<QString> &newIds)
{
    CachedScan scan;
    QSet<QString> seen;
    seen.reserve(items.size());
    QString previousTime;
    QString previousId;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonObject object = items.at(i).toObject();
        QString createdAt = object.value(CREATED_AT).toString();
        QString id = object.value(ID).toString();
        if (newIds.contains(id))
            scan.replaced.append(i);
        // Each row must come strictly after the one before it. An equal created_at and id, as with
        // two copies of one message side by side, also clears inOrder.
        if (i > 0 && !(previousTime != createdAt ? previousTime > createdAt : previousId > id))
            scan.inOrder = false;
        // Once inOrder is false the seen set stops growing, since nothing reads it again; replaced
        // keeps collecting positions for every row.
        if (scan.inOrder) {
            const qsizetype known = seen.size();
            seen.insert(id);
            scan.inOrder = seen.size() > known;
        }
        previousTime = std::move(createdAt);
        previousId = std::move(id);
    }
    return scan;
}

// The index of the item with the id, or -1.
qsizetype indexOfId(const QJsonArray &items, const QString &id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).toObject().value(ID).toString() == id)
            return i;
    }
    return -1;
}

} // namespace

QJsonObject makeResult(const QJsonArray &items, bool hasReachedStart, bool fromCache)
{
    return {{QLatin1String(ITEMS), items},
            {QLatin1String(HAS_REACHED_START), hasReachedStart},
            {QLatin1String(FROM_CACHE), fromCache}};
}

QJsonObject pageResult(const QJsonArray &reply, const QJsonObject &args)
{
    const QJsonValue limit = args.value(QLatin1String("limit"));
    // Example: with limit 50, a 30-item reply marks the start as reached and a 50-item reply does
    // not. A limit that is not a number uses MESSAGE_PAGE_SIZE.
    const int requested = limit.isDouble() ? limit.toInt() : MESSAGE_PAGE_SIZE;
    return makeResult(reply, reply.size() < requested, false);
}

bool isNewerFirst(const QJsonObject &first, const QJsonObject &second)
{
    return rowNewerFirst(rowOf(first), rowOf(second));
}

QJsonValue merge(const QJsonValue &cached, const QJsonValue &incoming, const QJsonObject &args)
{
    const QJsonArray cachedItems = itemsOf(cached);
    const QJsonObject cachedObject = cached.toObject();
    const QJsonObject incomingObject = incoming.toObject();
    const bool newReachesStart = incomingObject.value(QLatin1String(HAS_REACHED_START)).toBool();
    // The start counts as reached if either side reached it, but the result is fromCache only when
    // both sides came from the cache.
    const bool reachedStart = cachedObject.value(QLatin1String(HAS_REACHED_START)).toBool() || newReachesStart;
    const bool incomingFromCache = incomingObject.value(QLatin1String(FROM_CACHE)).toBool();
    const bool fromCache = cachedObject.value(QLatin1String(FROM_CACHE)).toBool() && incomingFromCache;

    // The page, one row per id (its last copy wins), newest first.
    std::vector<Row> newRows = uniqueRows(itemsOf(incoming));
    std::sort(newRows.begin(), newRows.end(), rowNewerFirst);
    QSet<QString> newIds;
    newIds.reserve(qsizetype(newRows.size()));
    for (const Row &row : newRows)
        newIds.insert(row.id);

    // Nothing is assumed about the cached order: realtime inserts put a message first whatever
    // its time. A cached row whose id the page holds is replaced by the page's copy.
    const CachedScan scan = scanCached(cachedItems, newIds);
    const bool overlaps = !scan.replaced.isEmpty();

    // The cached messages are stale and a gap may lie between them and the new page.
    const bool noCursor = args.value(QLatin1String("before")).toString().isEmpty();
    // Here the page replaces the list outright and keeps its own flags, so the cached start flag
    // and fromCache do not carry over.
    if (noCursor && !cachedItems.isEmpty() && !newReachesStart && !overlaps)
        return makeResult(itemsOfRows(newRows), newReachesStart, incomingFromCache);

    // An unordered cache is rebuilt: it is deduplicated with the last copy winning, stripped of
    // ids the page holds, sorted, then merged with the sorted page. The two sets share no id, so
    // no two rows tie.
    if (!scan.inOrder) {
        std::vector<Row> kept = uniqueRows(cachedItems);
        kept.erase(
            std::remove_if(kept.begin(), kept.end(), [&newIds](const Row &row) { return newIds.contains(row.id); }),
            kept.end());
        std::sort(kept.begin(), kept.end(), rowNewerFirst);
        std::vector<Row> merged;
        merged.reserve(newRows.size() + kept.size());
        std::merge(std::make_move_iterator(newRows.begin()), std::make_move_iterator(newRows.end()),
                   std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
                   std::back_inserter(merged), rowNewerFirst);
        return makeResult(itemsOfRows(merged), reachedStart, fromCache);
    }

    // The usual case, a list in order: only the replaced rows and the page's rows move.
    QJsonArray items = cachedItems;
    // Removing from the highest position down keeps the lower recorded positions valid.
    for (auto at = scan.replaced.crbegin(); at != scan.replaced.crend(); ++at)
        items.removeAt(*at);
    qsizetype low = 0;
    for (const Row &row : newRows) {
        // The page is newest first too, so each row's place is after the previous one's.
        qsizetype high = items.size();
        // This binary search finds the first item not newer than the row. Example: cached times
        // [9,7,3] and page [8,4]. 8 lands at 1, giving [9,8,7,3], and low becomes 2. 4 is then
        // searched from 2 on and lands at 3, giving [9,8,7,4,3].
        while (low < high) {
            const qsizetype middle = (low + high) / 2;
            if (rowNewerFirst(rowOf(items.at(middle)), row))
                low = middle + 1;
            else
                high = middle;
        }
        items.insert(low++, row.value);
    }
    return makeResult(items, reachedStart, fromCache);
}

bool patchMessage(QJsonValue &result, const QString &messageId, const std::function<void(QJsonObject &)> &change)
{
    const bool isList = result.isObject();
    // A result that is neither an object nor an array reads as an empty list, so the id is not
    // found and the result is left as it was.
    QJsonObject wrapper = isList ? result.toObject() : QJsonObject();
    QJsonArray items = isList ? wrapper.value(QLatin1String(ITEMS)).toArray() : result.toArray();
    const qsizetype index = indexOfId(items, messageId);
    if (index < 0)
        return false;
    // Release the other references first, so only the changed item and the array spine are copied.
    result = QJsonValue();
    if (isList)
        wrapper.insert(QLatin1String(ITEMS), QJsonValue());
    QJsonObject message = items.at(index).toObject();
    items[index] = QJsonValue();
    // The callback gets its own copy of the item, which is written back into the same slot
    // afterwards. Its position is not re-sorted even if change alters created_at.
    change(message);
    items[index] = message;
    if (isList) {
        wrapper.insert(QLatin1String(ITEMS), items);
        result = wrapper;
    } else {
        result = items;
    }
    return true;
}

bool replaceMessage(QJsonValue &result, const QJsonObject &message)
{
    // The whole stored item is swapped for the given message and keeps its position in the list.
    return patchMessage(result, message.value(ID).toString(), [&message](QJsonObject &item) { item = message; });
}

void insertMessage(QJsonValue &listResult, const QJsonObject &message)
{
    // A listResult that is not an object reads as an empty wrapper and ends up as a result holding
    // only items with this message.
    QJsonObject wrapper = listResult.toObject();
    QJsonArray items = wrapper.value(QLatin1String(ITEMS)).toArray();
    // A message whose id is already listed leaves the result untouched, so a repeated delivery
    // adds no second row.
    if (indexOfId(items, message.value(ID).toString()) >= 0)
        return;
    listResult = QJsonValue();
    wrapper.insert(QLatin1String(ITEMS), QJsonValue());
    // A new message is the newest: the search ends at once.
    const Row row = rowOf(message);
    qsizetype at = 0;
    while (at < items.size() && rowNewerFirst(rowOf(items.at(at)), row))
        ++at;
    items.insert(at, message);
    wrapper.insert(QLatin1String(ITEMS), items);
    listResult = wrapper;
}

void appendToThread(QJsonValue &thread, const QJsonObject &message)
{
    QJsonArray items = thread.toArray();
    if (indexOfId(items, message.value(ID).toString()) >= 0)
        return;
    thread = QJsonValue();
    // Thread replies are appended at the end with no time ordering, unlike the channel list.
    items.append(message);
    thread = items;
}

} // namespace messagelist

void applyReactionChange(QJsonObject &message, const QString &emoji, const QString &userId, ReactionChange change)
{
    const QString emojiKey = QStringLiteral("emoji");
    const QString userIdsKey = QStringLiteral("user_ids");
    // Each emoji's entry holds count, reacted_by_me and user_ids. Only the first entry whose emoji
    // matches is edited.
    QJsonArray reactions = message.value(QLatin1String("reactions")).toArray();
    qsizetype index = -1;
    for (qsizetype i = 0; i < reactions.size(); ++i) {
        if (reactions.at(i).toObject().value(emojiKey).toString() == emoji) {
            index = i;
            break;
        }
    }
    if (change == ReactionChange::Add) {
        if (index < 0) {
            reactions.append(QJsonObject{{emojiKey, emoji},
                                         {QStringLiteral("count"), 1},
                                         {QStringLiteral("reacted_by_me"), true},
                                         {userIdsKey, QJsonArray{userId}}});
        } else {
            QJsonObject reaction = reactions.at(index).toObject();
            QJsonArray users = reaction.value(userIdsKey).toArray();
            // Adding a user who is already listed returns before the final insert, so the message
            // is not modified at all.
            if (users.contains(userId))
                return;
            users.append(userId);
            reaction.insert(userIdsKey, users);
            // Here the count is incremented from its stored value, while removal below recomputes
            // it from the remaining ids. For example, removing u1 from [u1, u2] gives count 1.
            reaction.insert(QStringLiteral("count"), reaction.value(QLatin1String("count")).toInt() + 1);
            reaction.insert(QStringLiteral("reacted_by_me"), true);
            reactions[index] = reaction;
        }
    } else {
        if (index < 0)
            return;
        QJsonObject reaction = reactions.at(index).toObject();
        QJsonArray users = reaction.value(userIdsKey).toArray();
        QJsonArray remaining;
        for (const QJsonValue &user : std::as_const(users)) {
            if (user.toString() != userId)
                remaining.append(user);
        }
        // When the last user is removed, the whole emoji entry goes rather than being left with a
        // zero count.
        if (remaining.isEmpty()) {
            reactions.removeAt(index);
        } else {
            reaction.insert(userIdsKey, remaining);
            reaction.insert(QStringLiteral("count"), remaining.size());
            reaction.insert(QStringLiteral("reacted_by_me"), false);
            reactions[index] = reaction;
        }
    }
    message.insert(QStringLiteral("reactions"), reactions);
}

ReactionChange reactionChangeFor(const QJsonObject &message, const QString &emoji, const QString &userId)
{
    const QJsonArray reactions = message.value(QLatin1String("reactions")).toArray();
    for (const QJsonValue &reaction : reactions) {
        const QJsonObject object = reaction.toObject();
        // Only the first entry with this emoji decides; a message with no entry for it gets Add.
        if (object.value(QLatin1String("emoji")).toString() == emoji)
            return object.value(QLatin1String("user_ids")).toArray().contains(userId) ? ReactionChange::Remove
                                                                                      : ReactionChange::Add;
    }
    return ReactionChange::Add;
}

} // namespace vantu::api
