/*
 * Keeps an in-memory copy of outbox entries keyed by client_msg_id, plus a list of those ids for
 * each channel ordered by created_at, and turns the three actions into change signals and bus
 * messages. Each action updates both hashes, either through add or by removing directly. It then
 * emits byIdChanged, idsByChannelChanged and channelChanged only for what actually moved, and
 * publishes the action with its payload when a bus was given. The pending-row queries read the
 * same two hashes to list the entries that no loaded message has matched yet.
 */
#include "data/OutboxSlice.h"

#include "config/ActionBus.h"
#include "data/CacheOutboxRecords.h"
#include "data/OutboxEntry.h"

#include <QSet>

#include <algorithm>

namespace vantu::data {

namespace {

// Gives the sort key for channel lists; created_at values are compared as text, not as parsed
// dates.
QString createdAt(const QJsonObject &entry)
{
    return outbox::text(entry, outboxfield::CREATED_AT);
}

} // namespace

OutboxSlice::OutboxSlice(config::ActionBus *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void OutboxSlice::outboxLoaded(const QJsonArray &entries)
{
    // Channels known before the reload are collected before the hashes are cleared, so a channel
    // whose entries all vanish still gets channelChanged.
    QSet<QString> touched(m_idsByChannel.keyBegin(), m_idsByChannel.keyEnd());
    m_byId.clear();
    m_idsByChannel.clear();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // An entry without a client_msg_id cannot be keyed and is skipped. A repeated id replaces
        // the earlier entry and keeps a single slot in its channel list.
        if (outbox::clientMsgId(entry).isEmpty())
            continue;
        add(entry);
        touched.insert(outbox::channelId(entry));
    }
    emit byIdChanged();
    emit idsByChannelChanged();
    for (const QString &channelId : std::as_const(touched))
        emit channelChanged(channelId);
    // The bus receives the whole loaded array, skipped entries included.
    publish("outbox/outboxLoaded", entries.toVariantList());
}

void OutboxSlice::outboxUpserted(const QJsonObject &entry)
{
    if (outbox::clientMsgId(entry).isEmpty())
        return;
    // An update to a known id only replaces the entry, so idsByChannelChanged fires only for a
    // newly listed id, while byIdChanged fires either way.
    const bool listChanged = add(entry);
    emit byIdChanged();
    if (listChanged)
        emit idsByChannelChanged();
    emit channelChanged(outbox::channelId(entry));
    publish("outbox/outboxUpserted", entry.toVariantMap());
}

void OutboxSlice::outboxRemoved(const QString &clientMsgId, const QString &channelId)
{
    // Both hashes are cleaned independently. A channel whose list empties loses its key, which
    // keeps the rule that a channel without entries has no key.
    const bool known = m_byId.remove(clientMsgId) > 0;
    bool listChanged = false;
    auto list = m_idsByChannel.find(channelId);
    if (list != m_idsByChannel.end() && list->removeAll(clientMsgId) > 0) {
        listChanged = true;
        if (list->isEmpty())
            m_idsByChannel.erase(list);
    }
    if (known)
        emit byIdChanged();
    if (listChanged)
        emit idsByChannelChanged();
    if (known || listChanged)
        emit channelChanged(channelId);
    // Published even when the id was unknown and no signal fired.
    publish("outbox/outboxRemoved",
            QVariantMap{{QStringLiteral("client_msg_id"), clientMsgId}, {QStringLiteral("channel_id"), channelId}});
}

std::optional<QJsonObject> OutboxSlice::entry(const QString &clientMsgId) const
{
    const auto found = m_byId.constFind(clientMsgId);
    if (found == m_byId.constEnd())
        return std::nullopt;
    return *found;
}

bool OutboxSlice::add(const QJsonObject &entry)
{
    const QString id = outbox::clientMsgId(entry);
    // Inserted before the sort so the comparator can read the new entry's created_at.
    m_byId.insert(id, entry);
    QStringList &ids = m_idsByChannel[outbox::channelId(entry)];
    // A known id keeps its place and triggers no re-sort, even if its created_at changed.
    if (ids.contains(id))
        return false;
    ids.append(id);
    // Stable, so entries enqueued within the same millisecond keep their order of arrival.
    std::stable_sort(ids.begin(), ids.end(), [this](const QString &a, const QString &b) {
        // Example: ids a and b with created_at "t1" and "t3", plus a new c with "t2", end up
        // ordered a, c, b.
        return createdAt(m_byId.value(a)) < createdAt(m_byId.value(b));
    });
    return true;
}

QJsonArray OutboxSlice::pendingRowsForChannel(const QString &channelId, const QJsonArray &loadedMessages) const
{
    return pendingRows(channelId, QString(), loadedMessages);
}

QJsonArray OutboxSlice::pendingRowsForThread(const QString &channelId, const QString &parentMessageId,
                                             const QJsonArray &loadedReplies) const
{
    // A thread needs a parent; passing an empty id on would select the channel's top-level entries
    // instead.
    if (parentMessageId.isEmpty())
        return {};
    return pendingRows(channelId, parentMessageId, loadedReplies);
}

QJsonArray OutboxSlice::pendingRows(const QString &channelId, const QString &parentMessageId,
                                    const QJsonArray &loaded) const
{
    const QStringList ids = m_idsByChannel.value(channelId);
    if (ids.isEmpty())
        return {};
    QSet<QString> arrived;
    for (const QJsonValue &message : loaded) {
        // Loaded messages that carry a client_msg_id mark their outbox entry as arrived; messages
        // without one match nothing.
        const QString clientMsgId = message.toObject().value(QLatin1StringView(outboxfield::CLIENT_MSG_ID)).toString();
        if (!clientMsgId.isEmpty())
            arrived.insert(clientMsgId);
    }
    QJsonArray rows;
    for (const QString &id : ids) {
        const QJsonObject entry = m_byId.value(id);
        // An uploading entry's message is on the server and shows as a row of its own.
        if (outbox::status(entry) == QLatin1StringView(OUTBOX_UPLOADING))
            continue;
        // Channel lists pass an empty parent id, so only entries with no parent count there;
        // thread lists match the given parent exactly.
        if (outbox::parentMessageId(entry) == parentMessageId && !arrived.contains(id))
            rows.append(entry);
    }
    return rows;
}

QVariantMap OutboxSlice::byIdMap() const
{
    QVariantMap map;
    for (auto it = m_byId.cbegin(); it != m_byId.cend(); ++it)
        map.insert(it.key(), it.value().toVariantMap());
    return map;
}

QVariantMap OutboxSlice::idsByChannelMap() const
{
    QVariantMap map;
    for (auto it = m_idsByChannel.cbegin(); it != m_idsByChannel.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void OutboxSlice::publish(const char *type, const QVariant &payload)
{
    // Without a bus, the slice still updates its hashes and emits signals but publishes nothing.
    if (m_bus)
        m_bus->publish({QString::fromLatin1(type), payload});
}

} // namespace vantu::data
