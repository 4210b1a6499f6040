// libFuzzer target: arbitrary bytes as a text frame of the chat socket, decoded and handled against
// cached message lists, a thread, the channel list and the presence slice. Nothing may crash; the
// cached lists keep one record per message id, each with a text id; unread counts never go down;
// and no typing or editing indicator is left once the set-up's pending expiries have run.

#include "../realtime/ManualClock.h"
#include "FuzzRequire.h"
#include "realtime/ChatEventHandler.h"
#include "realtime/ChatFrame.h"
#include "realtime/ExpiryTimers.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeQueries.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace vantu::realtime;

namespace {

// Fixed ids for the organisation, the current user and the channel passed to the context as the
// one on screen; ON_SCREEN also keys a seeded empty message list and a channel entry with two
// unread.
const QString ORG = QStringLiteral("o");
const QString ME = QStringLiteral("u");
const QString ON_SCREEN = QStringLiteral("d");

// Every seeded record shares author "v" and body "hi"; only the id, channel and creation time
// differ.
QJsonObject message(const char *id, const char *channelId, const char *createdAt)
{
    return {{"id", id}, {"channel_id", channelId}, {"author_id", "v"}, {"body", "hi"}, {"created_at", createdAt}};
}

// The query cache as the handler sees it: a few cached results, patched in place.
class CachedResults final : public RealtimeQueries
{
public:
    // Seeds channel "c" with m2 then m1, where m1 has one reply, r1, cached under getThread. The
    // channel list holds "c" at zero unread and ON_SCREEN at two, so a handler that lowers either
    // count is caught.
    CachedResults()
    {
        QJsonObject parent = message("m1", "c", "2026-01-01T10:00:00Z");
        parent.insert("reply_count", 1);
        QJsonObject reply = message("r1", "c", "2026-01-01T10:05:00Z");
        reply.insert("parent_message_id", "m1");
        results.insert(key("listMessages", {{"orgId", ORG}, {"channelId", "c"}}),
                       QJsonObject{{"items", QJsonArray{message("m2", "c", "2026-01-01T11:00:00Z"), parent}},
                                   {"hasReachedStart", true}});
        results.insert(key("listMessages", {{"orgId", ORG}, {"channelId", ON_SCREEN}}),
                       QJsonObject{{"items", QJsonArray{}}, {"hasReachedStart", false}});
        results.insert(key("getThread", {{"orgId", ORG}, {"channelId", "c"}, {"messageId", "m1"}}), QJsonArray{reply});
        results.insert(key("listMyChannels", {{"orgId", ORG}}),
                       QJsonArray{QJsonObject{{"id", "c"}, {"unread_count", 0}},
                                  QJsonObject{{"id", ON_SCREEN}, {"unread_count", 2}, {"has_unread_mention", false}}});
    }

    // Builds the cache key as the endpoint, a space and the compact JSON of the arguments. For
    // example, listMyChannels with orgId "o" gives `listMyChannels {"orgId":"o"}`. QJsonObject
    // keeps keys sorted, so argument order does not change the key; requireSoundCache relies on
    // the endpoint prefix.
    static QString key(const char *endpoint, const QJsonObject &args)
    {
        return QLatin1StringView(endpoint) + u' ' +
               QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    }

    // Only a result that is already seeded gets patched; arguments that match no seeded key are
    // ignored, so the handler can never add entries. The change's return value is discarded.
    void patchQueryResultInPlace(const QString &endpoint, const QJsonObject &args, const Change &change) override
    {
        const auto it = results.find(key(endpoint.toUtf8().constData(), args));
        if (it != results.end())
            (void)change(*it);
    }
    // The remaining hooks do nothing, and watchQuery hands back a fresh empty object so the caller
    // always gets a non-null handle.
    void invalidateTags(const vantu::api::Tags &) override {}
    void fetchFresh(const QString &, const QJsonObject &, QObject *, vantu::api::ResultCallback) override {}
    std::unique_ptr<QObject> watchQuery(const QString &, const QJsonObject &, DataCallback) override
    {
        return std::make_unique<QObject>();
    }

    QHash<QString, QJsonValue> results;
};

// One record per id, each an object with a text id.
void requireDistinctMessages(const QJsonArray &items)
{
    QSet<QString> ids;
    for (const QJsonValue &item : items) {
        const QJsonValue id = item.toObject().value(QLatin1StringView("id"));
        // A non-object item reads as an empty object with an undefined id, so this single check
        // rejects it as well as a missing, non-text or empty id.
        require(item.isObject() && id.isString() && !id.toString().isEmpty());
        require(!ids.contains(id.toString()));
        ids.insert(id.toString());
    }
}

// Each message list must stay an object holding an items array, and each thread must stay an
// array, both with distinct ids. The remaining seeded key, the channel list, is compared position
// by position with the untouched copy. Its length must match, and a missing or non-integer count
// reads as -1, which is below the seeded 0 or 2 and fails.
void requireSoundCache(const CachedResults &before, const CachedResults &after)
{
    for (auto it = after.results.begin(); it != after.results.end(); ++it) {
        if (it.key().startsWith(QLatin1StringView("listMessages "))) {
            require(it->isObject() && it->toObject().value(QLatin1StringView("items")).isArray());
            requireDistinctMessages(it->toObject().value(QLatin1StringView("items")).toArray());
        } else if (it.key().startsWith(QLatin1StringView("getThread "))) {
            require(it->isArray());
            requireDistinctMessages(it->toArray());
        } else {
            const QJsonArray channels = it->toArray();
            const QJsonArray earlier = before.results.value(it.key()).toArray();
            require(channels.size() == earlier.size());
            for (qsizetype i = 0; i < channels.size(); ++i) {
                const QJsonValue count = channels.at(i).toObject().value(QLatin1StringView("unread_count"));
                require(count.toInt(-1) >= earlier.at(i).toObject().value(QLatin1StringView("unread_count")).toInt());
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The application object is created on the first input and kept for the rest of the run
    // through the static locals.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz_chat_event";
        static char *argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    // Invalid UTF-8 becomes replacement characters; a frame that does not decode ends the input
    // without any check.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QJsonObject> event = decodeChatFrame(text);
    if (!event)
        return 0;

    // seeded stays untouched as the baseline, while queries is the copy the handler patches.
    const CachedResults seeded;
    CachedResults queries;
    PresenceSlice presence;
    ManualClock clock;
    // The timers run on a manual clock, so nothing expires from real time; only dispatchPending
    // below fires them.
    ExpiryTimers expiries(clock);
    ChatEventTargets targets;
    targets.queries = &queries;
    targets.presence = &presence;
    const ChatEventContext context{ORG, ME, ON_SCREEN, {QStringLiteral("c"), ON_SCREEN}, &expiries, 4000};

    handleChatEvent(targets, context, *event);
    // The cache is checked right after handling, before any expiry runs.
    requireSoundCache(seeded, queries);

    // Once the pending expiries have run, no indicator may remain for the event's channel or
    // thread. A missing channel_id or thread_id reads as an empty string, so the checks then look
    // up the empty id.
    expiries.dispatchPending();
    const QString channelId = event->value(QLatin1StringView("channel_id")).toString();
    const QString threadId =
        event->value(QLatin1StringView("data")).toObject().value(QLatin1StringView("thread_id")).toString();
    require(presence.typingInChannel(channelId).isEmpty());
    require(presence.typingInThread(threadId).isEmpty());
    require(presence.editingInChannel(channelId).isEmpty());
    return 0;
}
