/*
 * Holds the presence state and applies the realtime actions to it. Each action updates the private
 * ordered lists first, then emits its change signal only if the stored state really differs, and
 * finally publishes the action on the ActionBus whether or not anything changed. Keyed data lives
 * in lists of key/value pairs that keep first-insertion order. The QVariantMap views rebuilt for
 * the properties are sorted by key instead. Slate editing and change entries share editingChanged,
 * and a few actions touch both lists.
 */
#include "realtime/PresenceSlice.h"

#include "config/ActionBus.h"

#include <QJsonObject>

#include <algorithm>

namespace vantu::realtime {

namespace {

// A linear scan that returns the first entry with the key, or null; lookups cost time in
// proportion to the number of keys.
template <typename T> T *findValue(QList<std::pair<QString, T>> &map, const QString &key)
{
    for (auto &entry : map) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

template <typename T> const T *findValue(const QList<std::pair<QString, T>> &map, const QString &key)
{
    for (const auto &entry : map) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

// A missing key is appended at the end with a default value, which preserves first-set order; the
// returned reference is invalidated by the next append to the same list.
template <typename T> T &valueFor(QList<std::pair<QString, T>> &map, const QString &key)
{
    if (T *found = findValue(map, key))
        return *found;
    map.append({key, T{}});
    return map.last().second;
}

// Removes every entry with the key, and reports whether any existed.
template <typename T> bool removeKey(QList<std::pair<QString, T>> &map, const QString &key)
{
    return map.removeIf([&key](const auto &entry) { return entry.first == key; }) > 0;
}

QVariant nullable(const QString &text)
{
    // A null string becomes an invalid QVariant, while an empty but non-null string stays text.
    return text.isNull() ? QVariant() : QVariant(text);
}

// Null and non-text JSON values read as null text.
QString nullableText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

QVariantMap userPayload(const char *placeKey, const QString &place, const QString &userId)
{
    return {{QLatin1String(placeKey), place}, {QStringLiteral("userId"), userId}};
}

} // namespace

PresenceSlice::PresenceSlice(config::ActionBus *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

// Rebuilding into a QVariantMap reorders users by id; status() and hasStatus() read the ordered
// list directly.
QVariantMap PresenceSlice::statuses() const
{
    QVariantMap map;
    for (const auto &[userId, status] : m_statuses)
        map.insert(userId, QVariantMap{{QStringLiteral("emoji"), nullable(status.emoji)},
                                       {QStringLiteral("text"), nullable(status.text)}});
    return map;
}

QVariantMap PresenceSlice::typingVariant(const TypingMap &map)
{
    QVariantMap result;
    // Places whose typists have all been removed stay as keys with empty lists, because
    // removeTypist never drops the key.
    for (const auto &[place, users] : map)
        result.insert(place, users);
    return result;
}

QVariantMap PresenceSlice::typingByChannel() const
{
    return typingVariant(m_typingByChannel);
}

QVariantMap PresenceSlice::typingByThread() const
{
    return typingVariant(m_typingByThread);
}

QVariantMap PresenceSlice::slateEditingByChannel() const
{
    QVariantMap result;
    for (const auto &[channelId, entries] : m_editingByChannel) {
        QVariantMap byUser;
        for (const SlateEditing &entry : entries)
            byUser.insert(entry.userId, QVariantMap{{QStringLiteral("sessionId"), entry.sessionId},
                                                    {QStringLiteral("title"), entry.title}});
        result.insert(channelId, byUser);
    }
    return result;
}

QVariantMap PresenceSlice::slateChangesByChannel() const
{
    QVariantMap result;
    for (const auto &[channelId, entries] : m_changesByChannel) {
        QVariantMap bySession;
        for (const SlateChange &entry : entries)
            bySession.insert(entry.sessionId, QVariantMap{{QStringLiteral("sessionId"), entry.sessionId},
                                                          {QStringLiteral("title"), entry.title},
                                                          {QStringLiteral("userId"), entry.userId}});
        result.insert(channelId, bySession);
    }
    return result;
}

QStringList PresenceSlice::typingInChannel(const QString &channelId) const
{
    const QStringList *users = findValue(m_typingByChannel, channelId);
    return users ? *users : QStringList();
}

QStringList PresenceSlice::typingInThread(const QString &threadId) const
{
    const QStringList *users = findValue(m_typingByThread, threadId);
    return users ? *users : QStringList();
}

bool PresenceSlice::hasStatus(const QString &userId) const
{
    return findValue(m_statuses, userId) != nullptr;
}

UserStatus PresenceSlice::status(const QString &userId) const
{
    const UserStatus *found = findValue(m_statuses, userId);
    return found ? *found : UserStatus{};
}

QList<SlateEditing> PresenceSlice::editingInChannel(const QString &channelId) const
{
    const auto *entries = findValue(m_editingByChannel, channelId);
    return entries ? *entries : QList<SlateEditing>();
}

QList<SlateChange> PresenceSlice::changesInChannel(const QString &channelId) const
{
    const auto *entries = findValue(m_changesByChannel, channelId);
    return entries ? *entries : QList<SlateChange>();
}

void PresenceSlice::publish(const char *action, const QVariant &payload)
{
    // Every action is published as "presence/<action>". Without a bus, only the local state and
    // signals change.
    if (m_bus)
        m_bus->publish({QStringLiteral("presence/") + QLatin1String(action), payload});
}

void PresenceSlice::setOnlineUsers(const QStringList &userIds)
{
    // The comparison is order-sensitive: replacing ["a","b"] with ["b","a"] counts as a change and
    // emits.
    const bool changed = m_online != userIds;
    m_online = userIds;
    if (changed)
        emit onlineUserIdsChanged();
    publish("setOnlineUsers", userIds);
}

void PresenceSlice::setUserStatuses(const QJsonArray &records)
{
    // Builds a fresh list so that users absent from the records lose their status.
    Ordered<UserStatus> next;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        // A record without a string user_id is stored under an empty id.
        const QString userId = record.value(QLatin1String("user_id")).toString();
        const UserStatus status{nullableText(record.value(QLatin1String("emoji"))),
                                nullableText(record.value(QLatin1String("status_text")))};
        // Records with neither emoji nor text are skipped, so "has a status" means at least one of
        // them is non-empty.
        if (status.emoji.isEmpty() && status.text.isEmpty())
            continue;
        // A repeated user id keeps its first position but takes the later record's values.
        valueFor(next, userId) = status;
    }
    const bool changed = next != m_statuses;
    m_statuses = std::move(next);
    if (changed)
        emit statusesChanged();
    // Subscribers receive the raw records, including the ones skipped above.
    publish("setUserStatuses", records.toVariantList());
}

void PresenceSlice::setUserStatus(const QString &userId, const QString &emoji, const QString &text)
{
    bool changed;
    // Clearing both fields removes the user's entry rather than storing an empty status; removing
    // an absent user changes nothing.
    if (emoji.isEmpty() && text.isEmpty()) {
        changed = removeKey(m_statuses, userId);
    } else {
        // valueFor may append a default entry before the comparison. A new user therefore differs
        // from it and counts as changed.
        UserStatus &entry = valueFor(m_statuses, userId);
        const UserStatus next{emoji, text};
        changed = !(entry == next);
        entry = next;
    }
    if (changed)
        emit statusesChanged();
    publish("setUserStatus", QVariantMap{{QStringLiteral("userId"), userId},
                                         {QStringLiteral("emoji"), nullable(emoji)},
                                         {QStringLiteral("text"), nullable(text)}});
}

void PresenceSlice::userWentOnline(const QString &userId)
{
    // Online ids stay unique, so a repeated announcement neither duplicates the id nor emits.
    if (!m_online.contains(userId)) {
        m_online.append(userId);
        emit onlineUserIdsChanged();
    }
    publish("userWentOnline", userId);
}

void PresenceSlice::userWentOffline(const QString &userId)
{
    // removeAll handles an id that was somehow present more than once.
    if (m_online.removeAll(userId) > 0)
        emit onlineUserIdsChanged();
    publish("userWentOffline", userId);
}

bool PresenceSlice::addTypist(TypingMap &map, const QString &place, const QString &userId)
{
    // Creates the place's entry on the first typist; a user already listed returns false, so no
    // signal is emitted.
    QStringList &users = valueFor(map, place);
    if (users.contains(userId))
        return false;
    users.append(userId);
    return true;
}

bool PresenceSlice::removeTypist(TypingMap &map, const QString &place, const QString &userId)
{
    QStringList *users = findValue(map, place);
    // An unknown place or an absent user reports no change.
    return users && users->removeAll(userId) > 0;
}

void PresenceSlice::userTyping(const QString &channelId, const QString &userId)
{
    if (addTypist(m_typingByChannel, channelId, userId))
        emit typingChanged();
    publish("userTyping", userPayload("channelId", channelId, userId));
}

void PresenceSlice::clearTyping(const QString &channelId, const QString &userId)
{
    if (removeTypist(m_typingByChannel, channelId, userId))
        emit typingChanged();
    publish("clearTyping", userPayload("channelId", channelId, userId));
}

void PresenceSlice::userTypingInThread(const QString &threadId, const QString &userId)
{
    if (addTypist(m_typingByThread, threadId, userId))
        emit typingChanged();
    publish("userTypingInThread", userPayload("threadId", threadId, userId));
}

void PresenceSlice::clearTypingInThread(const QString &threadId, const QString &userId)
{
    if (removeTypist(m_typingByThread, threadId, userId))
        emit typingChanged();
    publish("clearTypingInThread", userPayload("threadId", threadId, userId));
}

void PresenceSlice::slateUserEditing(const QString &channelId, const QString &userId, const QString &sessionId,
                                     const QString &title)
{
    // Each user has at most one editing entry per channel; editing a different session replaces
    // that user's earlier entry in place.
    QList<SlateEditing> &editing = valueFor(m_editingByChannel, channelId);
    const SlateEditing next{userId, sessionId, title};
    const auto it = std::find_if(editing.begin(), editing.end(),
                                 [&userId](const SlateEditing &entry) { return entry.userId == userId; });
    bool changed = true;
    if (it == editing.end())
        editing.append(next);
    else if (*it == next)
        changed = false;
    else
        *it = next;
    // Editing a session supersedes this user's own change note for it.
    if (QList<SlateChange> *changes = findValue(m_changesByChannel, channelId)) {
        // Only the change note with the same session and user is removed. For example, another
        // user's note for that session stays, and so does this user's note for another session.
        if (changes->removeIf(
                [&](const SlateChange &entry) { return entry.sessionId == sessionId && entry.userId == userId; }) > 0)
            changed = true;
    }
    // One signal covers both the editing list and the change list.
    if (changed)
        emit editingChanged();
    publish("slateUserEditing", QVariantMap{{QStringLiteral("channelId"), channelId},
                                            {QStringLiteral("userId"), userId},
                                            {QStringLiteral("sessionId"), sessionId},
                                            {QStringLiteral("title"), title}});
}

void PresenceSlice::clearSlateUserEditing(const QString &channelId, const QString &userId)
{
    QList<SlateEditing> *editing = findValue(m_editingByChannel, channelId);
    if (editing && editing->removeIf([&userId](const SlateEditing &entry) { return entry.userId == userId; }) > 0)
        emit editingChanged();
    publish("clearSlateUserEditing", userPayload("channelId", channelId, userId));
}

void PresenceSlice::slateSessionChanged(const QString &channelId, const QString &sessionId, const QString &title,
                                        const QString &userId)
{
    // Change notes are keyed by session alone, so a later change to a session by another user
    // overwrites the earlier note's title and user.
    QList<SlateChange> &changes = valueFor(m_changesByChannel, channelId);
    const SlateChange next{sessionId, title, userId};
    const auto it = std::find_if(changes.begin(), changes.end(),
                                 [&sessionId](const SlateChange &entry) { return entry.sessionId == sessionId; });
    bool changed = true;
    if (it == changes.end())
        changes.append(next);
    else if (*it == next)
        changed = false;
    else
        *it = next;
    if (changed)
        emit editingChanged();
    publish("slateSessionChanged", QVariantMap{{QStringLiteral("channelId"), channelId},
                                               {QStringLiteral("sessionId"), sessionId},
                                               {QStringLiteral("title"), title},
                                               {QStringLiteral("userId"), userId}});
}

void PresenceSlice::clearSlateSession(const QString &channelId, const QString &sessionId)
{
    bool changed = false;
    // Removes the session's change note and every user's editing entry for it; the channel keys
    // themselves remain.
    if (QList<SlateChange> *changes = findValue(m_changesByChannel, channelId))
        changed =
            changes->removeIf([&sessionId](const SlateChange &entry) { return entry.sessionId == sessionId; }) > 0;
    if (QList<SlateEditing> *editing = findValue(m_editingByChannel, channelId)) {
        if (editing->removeIf([&sessionId](const SlateEditing &entry) { return entry.sessionId == sessionId; }) > 0)
            changed = true;
    }
    if (changed)
        emit editingChanged();
    publish("clearSlateSession",
            QVariantMap{{QStringLiteral("channelId"), channelId}, {QStringLiteral("sessionId"), sessionId}});
}

} // namespace vantu::realtime
