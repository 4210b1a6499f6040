/*
 * Applies one decoded chat socket event to local state. handleChatEvent builds a short-lived
 * EventDispatch, which reads the event's type, top-level channel_id and data object once. It
 * writes the event to the cache database when a database and an organisation are set, then routes
 * by type to one handler. Message handlers edit cached query results in place through
 * RealtimeQueries, and their patch lambdas return true only when they changed the value. Presence
 * handlers call PresenceSlice and restart an expiry timer whose callback acts only while the slice
 * still exists. Nothing survives the call.
 */
#include "realtime/ChatEventHandler.h"

#include "api/ChatEndpoints.h"
#include "api/MessageListRules.h"
#include "data/CacheEvents.h"
#include "realtime/ExpiryTimers.h"
#include "realtime/MessageNotifier.h"
#include "realtime/OutboxAcknowledger.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeQueries.h"

#include <QJsonArray>

namespace vantu::realtime {

using namespace api::endpoints;

namespace {

// A text field; null, missing and non-text values read as a null text.
QString textField(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Lives for a single run() call. The target, context and event members are references to the
// caller's objects, so an instance must not outlive handleChatEvent.
class EventDispatch
{
public:
    // m_type and m_channelId come from the top level of the event, while data() reads the nested
    // data object. Handlers differ in which they use: messageDeleted takes the top-level
    // channel_id, but messageCreated and messageReplaced take data.channel_id.
    EventDispatch(const ChatEventTargets &targets, const ChatEventContext &context, const QJsonObject &event)
        : m_targets(targets)
        , m_context(context)
        , m_event(event)
        , m_type(textField(event, QLatin1StringView("type")))
        , m_channelId(textField(event, QLatin1StringView("channel_id")))
        , m_data(event.value(QLatin1StringView("data")).toObject())
    {
    }

    void run();

private:
    QString data(const char *key) const { return textField(m_data, QLatin1StringView(key)); }
    void patchChannelMessages(const QString &channelId, const RealtimeQueries::Change &change) const;
    // A thread is cached per (organisation, channel, parent); the reply's channel is tried even
    // before the channel list has given the set.
    void patchThreadEverywhere(const QString &parentId, const QString &ownChannelId,
                               const RealtimeQueries::Change &change) const;
    void messageCreated() const;
    void messageReplaced() const;
    void messageDeleted() const;
    void typing() const;
    void slateEditing() const;
    void slateChanged() const;
    void codeSessionChanged() const;
    void presenceEvent() const;

    const ChatEventTargets &m_targets;
    const ChatEventContext &m_context;
    const QJsonObject &m_event;
    const QString m_type;
    const QString m_channelId;
    const QJsonObject m_data;
};

// An event without a type is dropped before the cache sees it. The cache write does not depend on
// the type, so unknown types still reach the database and then fall through the chain with no
// further effect.
void EventDispatch::run()
{
    if (m_type.isEmpty())
        return;
    if (m_targets.database && !m_context.orgId.isEmpty())
        data::applyEventToCache(*m_targets.database, m_context.orgId, m_event);

    // The updated, pinned, unpinned and reaction types are all handled by replacing the cached
    // copy with the event's data object as a whole.
    if (m_type == QLatin1StringView("message.created"))
        messageCreated();
    else if (m_type == QLatin1StringView("message.updated") || m_type == QLatin1StringView("message.pinned") ||
             m_type == QLatin1StringView("message.unpinned") || m_type == QLatin1StringView("reaction.added") ||
             m_type == QLatin1StringView("reaction.removed"))
        messageReplaced();
    else if (m_type == QLatin1StringView("message.deleted"))
        messageDeleted();
    else if (m_type == QLatin1StringView("typing"))
        typing();
    else if (m_type == QLatin1StringView("code_session.editing"))
        slateEditing();
    else if (m_type == QLatin1StringView("code_session.changed"))
        slateChanged();
    else if (m_type == QLatin1StringView("code_session.created") ||
             m_type == QLatin1StringView("code_session.updated") ||
             m_type == QLatin1StringView("code_session.deleted") ||
             m_type == QLatin1StringView("code_session.archived"))
        codeSessionChanged();
    else if (m_type.startsWith(QLatin1StringView("presence.")))
        presenceEvent();
}

// Touches only the cached message list keyed by channelArgs(orgId, channelId); the change callback
// receives that cached value.
void EventDispatch::patchChannelMessages(const QString &channelId, const RealtimeQueries::Change &change) const
{
    m_targets.queries->patchQueryResultInPlace(LIST_MESSAGES, channelArgs(m_context.orgId, channelId), change);
}

void EventDispatch::patchThreadEverywhere(const QString &parentId, const QString &ownChannelId,
                                          const RealtimeQueries::Change &change) const
{
    // Copies the channel set so the reply's own channel can be added without touching the context.
    // An empty own channel is not added, and one already in the set is not patched twice: set {a,
    // b} with own channel c patches a, b and c.
    QStringList channels = m_context.channelIds;
    if (!ownChannelId.isEmpty() && !channels.contains(ownChannelId))
        channels.append(ownChannelId);
    for (const QString &channelId : std::as_const(channels))
        m_targets.queries->patchQueryResultInPlace(GET_THREAD, messageArgs(m_context.orgId, channelId, parentId),
                                                   change);
}

// The outbox acknowledge and the notifier run before the channel check, so a message without
// data.channel_id still clears its outbox entry and reaches the notifier. A reply patches its
// parent and the thread caches, then returns; a top-level message goes to the front of the
// channel's list and may bump the channel's unread counters.
void EventDispatch::messageCreated() const
{
    const QString id = data("id");
    if (id.isEmpty())
        return;
    const QString me = m_context.myUserId;
    // With no known user id nothing counts as mine, so an empty author_id can never match an empty
    // user id.
    const bool mine = !me.isEmpty() && data("author_id") == me;
    const QString clientMsgId = data("client_msg_id");
    // Only own messages that carry a client message id acknowledge an outbox entry; the outbox
    // target is optional.
    if (mine && !clientMsgId.isEmpty() && m_targets.outbox)
        m_targets.outbox->acknowledgeOutboxEntry(clientMsgId);
    if (m_targets.notifier)
        m_targets.notifier->notifyNewMessage(m_data);

    const QString channelId = data("channel_id");
    if (channelId.isEmpty())
        return;
    const QString parentId = data("parent_message_id");
    const QJsonObject message = m_data;
    if (!parentId.isEmpty()) {
        // Own replies leave the parent's reply_count and thread_last_reply_at untouched in the
        // channel list; the thread caches below are patched either way.
        if (!mine) {
            const QJsonValue createdAt = m_data.value(QLatin1StringView("created_at"));
            patchChannelMessages(channelId, [&parentId, &createdAt](QJsonValue &result) {
                if (!result.isObject())
                    return false;
                return api::messagelist::patchMessage(result, parentId, [&createdAt](QJsonObject &parent) {
                    // A missing reply_count reads as 0, so the first reply sets it to 1.
                    // thread_last_reply_at takes the reply's created_at value as it is.
                    parent.insert(QStringLiteral("reply_count"),
                                  parent.value(QLatin1StringView("reply_count")).toInt() + 1);
                    parent.insert(QStringLiteral("thread_last_reply_at"), createdAt);
                });
            });
        }
        patchThreadEverywhere(parentId, channelId, [&message](QJsonValue &thread) {
            if (!thread.isArray())
                return false;
            // The reply is appended only when its id is not there yet.
            const qsizetype before = thread.toArray().size();
            // Comparing sizes tells whether appendToThread added the reply: a thread of 3 that
            // already holds the id stays at 3 and reports no change.
            api::messagelist::appendToThread(thread, message);
            return thread.toArray().size() != before;
        });
        return;
    }

    // A repeated delivery moves the message to the front with the newest copy.
    patchChannelMessages(channelId, [&id, &message](QJsonValue &result) {
        // A non-object result is left alone. An object without items reads as an empty list and
        // gains a one-element items array.
        if (!result.isObject())
            return false;
        QJsonObject wrapper = result.toObject();
        QJsonArray items = wrapper.value(QLatin1StringView(api::messagelist::ITEMS)).toArray();
        // Unchanged when the same copy is already the only one, at the front.
        qsizetype copies = 0;
        bool sameAtFront = false;
        // The scan runs from the back, so a match at index 0 is the last one seen and decides
        // sameAtFront. Ids [x, y, x] with index 0 equal to the new copy give copies 2, so the list
        // is still rewritten, to [new, y].
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (items.at(i).toObject().value(QLatin1StringView("id")).toString() == id) {
                ++copies;
                sameAtFront = i == 0 && items.at(0).toObject() == message;
            }
        }
        if (copies == 1 && sameAtFront)
            return false;
        // The other references go first, so the list is edited without a copy.
        result = QJsonValue();
        wrapper.remove(QLatin1StringView(api::messagelist::ITEMS));
        // Removing from the back keeps the indices still to visit valid, and the copies counter
        // stops the scan once every duplicate is gone.
        for (qsizetype i = items.size() - 1; copies > 0 && i >= 0; --i) {
            if (items.at(i).toObject().value(QLatin1StringView("id")).toString() == id) {
                items.removeAt(i);
                --copies;
            }
        }
        // The newest copy always ends at index 0, whether the id was absent, duplicated or at
        // another position.
        items.prepend(message);
        wrapper.insert(QLatin1StringView(api::messagelist::ITEMS), items);
        result = wrapper;
        return true;
    });

    // Own messages and messages in the channel on screen leave the unread counters alone.
    if (mine || channelId == m_context.routeChannelId)
        return;
    // A mention is the literal text @{ followed by the user id and }; user u7 is mentioned by a
    // body containing @{u7}.
    const bool mentionsMe = !me.isEmpty() && data("body").contains(QStringLiteral("@{") + me + QLatin1Char('}'));
    m_targets.queries->patchQueryResultInPlace(
        LIST_MY_CHANNELS, orgArgs(m_context.orgId), [&channelId, mentionsMe](QJsonValue &result) {
            // The first channel whose id matches gets unread_count plus one, and
            // has_unread_mention stays set once set. A channel missing from the list, or a
            // non-array cache, changes nothing.
            if (!result.isArray())
                return false;
            QJsonArray channels = result.toArray();
            for (qsizetype i = 0; i < channels.size(); ++i) {
                QJsonObject channel = channels.at(i).toObject();
                if (channel.value(QLatin1StringView("id")).toString() != channelId)
                    continue;
                channel.insert(QStringLiteral("unread_count"),
                               channel.value(QLatin1StringView("unread_count")).toInt() + 1);
                const bool hadMention = channel.value(QLatin1StringView("has_unread_mention")).toBool();
                channel.insert(QStringLiteral("has_unread_mention"), hadMention || mentionsMe);
                channels[i] = channel;
                result = channels;
                return true;
            }
            return false;
        });
}

// Replaces the cached copy in the channel's list when data carries a channel id, and in the
// parent's thread caches when it carries parent_message_id. With an empty channel id the thread
// patch still runs over the known channel set.
void EventDispatch::messageReplaced() const
{
    const QString id = data("id");
    const QString channelId = data("channel_id");
    if (id.isEmpty())
        return;
    const QJsonObject message = m_data;
    // Accepts both shapes because channel message lists are objects and thread caches are arrays,
    // so one lambda serves both patches.
    const auto replace = [&message](QJsonValue &result) {
        if (!result.isObject() && !result.isArray())
            return false;
        bool changed = false;
        api::messagelist::patchMessage(result, message.value(QLatin1StringView("id")).toString(),
                                       [&message, &changed](QJsonObject &item) {
                                           // Compared before the overwrite, so an identical
                                           // redelivery reports no change.
                                           changed = item != message;
                                           item = message;
                                       });
        return changed;
    };
    if (!channelId.isEmpty())
        patchChannelMessages(channelId, replace);
    const QString parentId = data("parent_message_id");
    if (!parentId.isEmpty())
        patchThreadEverywhere(parentId, channelId, replace);
}

// Reads the top-level channel_id and data.message_id, unlike the other message handlers. Only the
// channel's list is patched, every copy with the id is removed, and thread caches are not touched
// here.
void EventDispatch::messageDeleted() const
{
    const QString messageId = data("message_id");
    if (m_channelId.isEmpty() || messageId.isEmpty())
        return;
    patchChannelMessages(m_channelId, [&messageId](QJsonValue &result) {
        if (!result.isObject())
            return false;
        QJsonObject wrapper = result.toObject();
        QJsonArray items = wrapper.value(QLatin1StringView(api::messagelist::ITEMS)).toArray();
        bool removed = false;
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            if (items.at(i).toObject().value(QLatin1StringView("id")).toString() == messageId) {
                items.removeAt(i);
                removed = true;
            }
        }
        if (!removed)
            return false;
        wrapper.insert(QLatin1StringView(api::messagelist::ITEMS), items);
        result = wrapper;
        return true;
    });
}

// With a thread_id the indicator and its expiry are per thread; otherwise they are per channel.
// Each typing event calls restart with the same kind, key and user.
void EventDispatch::typing() const
{
    PresenceSlice *presence = m_targets.presence;
    const QString userId = data("user_id");
    if (m_channelId.isEmpty() || userId.isEmpty() || !presence)
        return;
    const QString threadId = data("thread_id");
    // The delayed callbacks capture this guard, so they do nothing if the presence slice has been
    // destroyed by the time they run.
    QPointer<PresenceSlice> guard(presence);
    if (!threadId.isEmpty()) {
        presence->userTypingInThread(threadId, userId);
        if (m_context.expiries)
            m_context.expiries->restart(ExpiryTimers::Kind::ThreadTyping, threadId, userId, m_context.expiryMs,
                                        [guard, threadId, userId] {
                                            if (guard)
                                                guard->clearTypingInThread(threadId, userId);
                                        });
        return;
    }
    presence->userTyping(m_channelId, userId);
    if (m_context.expiries)
        m_context.expiries->restart(ExpiryTimers::Kind::ChannelTyping, m_channelId, userId, m_context.expiryMs,
                                    [guard, channelId = m_channelId, userId] {
                                        if (guard)
                                            guard->clearTyping(channelId, userId);
                                    });
}

// Needs a channel, user and session, while the title may be empty. The expiry is restarted with
// the channel and user, not the session.
void EventDispatch::slateEditing() const
{
    PresenceSlice *presence = m_targets.presence;
    const QString userId = data("user_id");
    const QString sessionId = data("session_id");
    if (m_channelId.isEmpty() || userId.isEmpty() || sessionId.isEmpty() || !presence)
        return;
    presence->slateUserEditing(m_channelId, userId, sessionId, data("title"));
    if (m_context.expiries)
        m_context.expiries->restart(ExpiryTimers::Kind::SlateEditing, m_channelId, userId, m_context.expiryMs,
                                    [guard = QPointer<PresenceSlice>(presence), channelId = m_channelId, userId] {
                                        if (guard)
                                            guard->clearSlateUserEditing(channelId, userId);
                                    });
}

// Passed on once, with no expiry timer; title and user_id may be empty.
void EventDispatch::slateChanged() const
{
    PresenceSlice *presence = m_targets.presence;
    const QString sessionId = data("session_id");
    if (m_channelId.isEmpty() || sessionId.isEmpty() || !presence)
        return;
    presence->slateSessionChanged(m_channelId, sessionId, data("title"), data("user_id"));
}

void EventDispatch::codeSessionChanged() const
{
    // The list tag is invalidated for each of the four code_session lifecycle types.
    api::Tags tags{{QStringLiteral("CodeSession"), QStringLiteral("LIST")}};
    // An empty id would make a bare-type tag and refetch every code session.
    const QString sessionId = data("session_id");
    if (!sessionId.isEmpty())
        tags.append({QStringLiteral("CodeSession"), sessionId});
    m_targets.queries->invalidateTags(tags);
}

// Other presence.* types with a user id do nothing. A status event takes emoji and status_text,
// each null when missing or not text.
void EventDispatch::presenceEvent() const
{
    PresenceSlice *presence = m_targets.presence;
    const QString userId = data("user_id");
    if (userId.isEmpty() || !presence)
        return;
    if (m_type == QLatin1StringView("presence.online"))
        presence->userWentOnline(userId);
    else if (m_type == QLatin1StringView("presence.offline"))
        presence->userWentOffline(userId);
    else if (m_type == QLatin1StringView("presence.status"))
        presence->setUserStatus(userId, textField(m_data, QLatin1StringView("emoji")),
                                textField(m_data, QLatin1StringView("status_text")));
}

} // namespace

// Without the queries target nothing runs, not even the cache write. The other targets are checked
// where each one is used.
void handleChatEvent(const ChatEventTargets &targets, const ChatEventContext &context, const QJsonObject &event)
{
    if (!targets.queries)
        return;
    EventDispatch(targets, context, event).run();
}

} // namespace vantu::realtime
