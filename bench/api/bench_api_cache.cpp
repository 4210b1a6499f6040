// Figures for the query cache with one channel's 5,000 cached messages: patching one message,
// merging a 50-message page, and bringing a list model up to date after a patch. Medians.
#include "api/CachedListModel.h"
#include "api/ChatEndpoints.h"
#include "api/MessageListRules.h"
#include "api/NetworkStatus.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "session/TokenStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vantu::api;

namespace {

// CACHED is the size of the seeded channel and PAGE the size of each merged page. SAMPLES is the
// number of timed runs behind each median; medianMicros reads element SAMPLES / 2, which is 200.
constexpr int CACHED = 5000;
constexpr int PAGE = 50;
constexpr int SAMPLES = 400;

// Adds the given number of seconds to a fixed UTC base and returns ISO text with milliseconds.
// Message n is therefore n seconds after the base, and a negative count gives a time before it.
QString timeAt(qint64 second)
{
    static const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return base.addSecs(second).toString(Qt::ISODateWithMs);
}

QJsonObject messageAt(int index)
{
    // The id is "m" plus the index padded to six digits, so 42 gives "m000042". Every record
    // shares channel "c" and author "u1" and starts with no reactions.
    return {{"id", QStringLiteral("m%1").arg(index, 6, 10, QLatin1Char('0'))},
            {"channel_id", "c"},
            {"parent_message_id", QJsonValue::Null},
            {"author_id", "u1"},
            {"author_name", "Ada"},
            {"body", QStringLiteral("Message number %1 with a little text in it").arg(index)},
            {"created_at", timeAt(index)},
            {"edited_at", QJsonValue::Null},
            {"is_pinned", false},
            {"reply_count", 0},
            {"reactions", QJsonArray{}},
            {"attachments", QJsonArray{}}};
}

// Newest first, like the cached list.
QJsonArray messages(int from, int count)
{
    QJsonArray items;
    // Counts down from the highest index, so messages(0, 5000) starts with m004999 and ends with
    // m000000.
    for (int i = from + count - 1; i >= from; --i)
        items.append(messageAt(i));
    return items;
}

// prepare runs before the timer starts, so its work stays out of the figure. Each call gets the
// sample index so callers can vary the target.
double medianMicros(const std::function<void(int)> &sample, const std::function<void(int)> &prepare = {})
{
    std::vector<double> micros;
    micros.reserve(SAMPLES);
    QElapsedTimer timer;
    for (int i = 0; i < SAMPLES; ++i) {
        if (prepare)
            prepare(i);
        timer.start();
        sample(i);
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    // nth_element puts the median in place without a full sort. With an even count this is the
    // upper of the two middle values.
    std::nth_element(micros.begin(), micros.begin() + SAMPLES / 2, micros.end());
    return micros[SAMPLES / 2];
}

void print(const char *name, double micros)
{
    std::printf("%-52s median %8.1f µs\n", name, micros);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    auto *secrets = vantu::config::SecretStore::openFile(folder.filePath("secrets"));
    vantu::config::LocalStorage storage(folder.filePath("storage.json"));
    vantu::session::TokenStore tokens(*secrets, storage);
    QNetworkAccessManager network;
    RequestLayer requests(network, tokens);
    NetworkStatus status(false);
    QueryCache cache(requests, nullptr, &status);
    addChatEndpoints(cache, [] { return QStringLiteral("u1"); });

    const QJsonObject channel{{"orgId", "o"}, {"channelId", "c"}};
    // Seeds the channel's listMessages entry with all 5,000 messages, newest first. The key read
    // back names the entry the model follows.
    cache.upsertQueryResult("listMessages", channel, messagelist::makeResult(messages(0, CACHED), false, false));
    const QString key = cache.queryKey("listMessages", channel);
    CachedListModel model({"id", "body", "reactions"});
    model.setSource(&cache, key, QStringLiteral("items"));

    std::printf("query cache, %d cached messages, %d samples\n", CACHED, SAMPLES);

    // Toggling one reaction keeps the list the same size from sample to sample.
    const auto toggle = [](QJsonObject &m) {
        applyReactionChange(m, QStringLiteral("👍"), QStringLiteral("u1"),
                            reactionChangeFor(m, QStringLiteral("👍"), QStringLiteral("u1")));
    };
    const auto idFor = [](int i) {
        // Spreads successive samples over the list: i = 1 gives 7919 % 5000 = 2919 (m002919), and
        // i = 2 gives 15838 % 5000 = 838 (m000838).
        return QStringLiteral("m%1").arg((i * 7919) % CACHED, 6, 10, QLatin1Char('0'));
    };
    const auto toggleReaction = [&](int i) {
        cache.patchQueryRecord("listMessages", channel, idFor(i), toggle);
    };
    // Detaching the model first means the next two figures time the cache alone, with no model
    // reacting to each patch.
    model.setSource(nullptr, {}, {});
    print("patch one message (patchQueryRecord, with undo)", medianMicros(toggleReaction));
    print("patch one message (generic patchQueryResult)", medianMicros([&](int i) {
              cache.patchQueryResult("listMessages", channel,
                                     [&](QJsonValue &list) { messagelist::patchMessage(list, idFor(i), toggle); });
          }));

    // Merges read this snapshot and their results are dropped, so every sample starts from the
    // same input.
    const QJsonValue cached = cache.readQueryEntry("listMessages", channel).data;
    // Indices 4980 through 5029: twenty are already cached (4980 to 4999) and thirty are newer.
    const QJsonValue newest = messagelist::makeResult(messages(CACHED - 20, PAGE), false, false);
    print("merge newest page (30 new, 20 overlapping)",
          medianMicros([&](int) { messagelist::merge(cached, newest, channel); }));
    QJsonObject olderArgs = channel;
    // before is the creation time of message 0, the oldest cached; the page covers indices -50
    // through -1, all earlier.
    olderArgs.insert("before", timeAt(0));
    const QJsonValue older = messagelist::makeResult(messages(-PAGE, PAGE), false, false);
    print("merge older page (50 older than all cached)",
          medianMicros([&](int) { messagelist::merge(cached, older, olderArgs); }));

    // Loading the model while it is detached lets the next figure time setItems diffing lists that
    // differ by one patched message.
    model.setItems(cached.toObject().value("items").toArray());
    QJsonArray patched;
    print("list model, generic diff after one patched message",
          medianMicros([&](int) { model.setItems(patched); },
                       [&](int i) {
                           // The patch and the read run outside the timer, so only setItems is
                           // measured.
                           toggleReaction(i);
                           patched =
                               cache.readQueryEntry("listMessages", channel).data.toObject().value("items").toArray();
                       }));
    // Reattaching makes the model follow the cache key, so the last figure includes the model's
    // update after each patch.
    model.setSource(&cache, key, QStringLiteral("items"));
    print("patch one message, list model following the cache", medianMicros(toggleReaction));
    delete secrets;
    return 0;
}
