// 10,000 "message.created" events through handleChatEvent with write-through to the cache
// database: events per second on the main thread, until everything is stored, and the longest
// main-thread stall (the longest gap between turns of the event loop while events arrive).

#include "api/ChatEndpoints.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"
#include "config/LocalStorage.h"
#include "config/SecretStore.h"
#include "data/CacheDatabase.h"
#include "realtime/ChatEventHandler.h"
#include "realtime/ExpiryTimers.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeClock.h"
#include "realtime/RealtimeQueries.h"
#include "session/TokenStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace vantu;

namespace {

// Event n goes to channel n % 40, so each of the 40 channels receives 250 of the 10,000 events.
constexpr int EVENTS = 10000;
constexpr int CHANNELS = 40;
// Only channels c0 to c9 get a cached listMessages page; events for c10 to c39 find no loaded
// history in the query cache.
constexpr int LOADED_CHANNELS = 10; // channels whose history the views have loaded
constexpr int PAGE = 50;
// 10,000 events at 20 per feeder turn take 500 turns of the event loop.
constexpr int EVENTS_PER_TURN = 20; // what one burst of socket frames hands over at once

// For n from 0 to 9,999, ids and timestamps never decrease with n. Every 100 events share one
// second and every 6,000 share one minute, so n = 6,150 gives 10:01:01. Negative n is used for the
// preloaded pages so their ids never match an event's.
QJsonObject makeMessage(int n, int channel)
{
    return {{"id", QStringLiteral("m%1").arg(n, 6, 10, QLatin1Char('0'))},
            {"channel_id", QStringLiteral("c%1").arg(channel)},
            {"parent_message_id", QJsonValue::Null},
            {"author_id", QStringLiteral("u%1").arg(n % 7)},
            {"author_name", QStringLiteral("User %1").arg(n % 7)},
            {"body", QStringLiteral("message %1 with a little text to store, @{u%2}").arg(n).arg(n % 5)},
            {"created_at", QStringLiteral("2026-01-01T10:%1:%2.000Z")
                               .arg(n / 6000 % 60, 2, 10, QLatin1Char('0'))
                               .arg(n / 100 % 60, 2, 10, QLatin1Char('0'))},
            {"reactions", QJsonArray()},
            {"attachments", QJsonArray()},
            {"reply_count", 0}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    std::unique_ptr<config::SecretStore> secrets(config::SecretStore::openFile(folder.filePath("secrets")));
    config::LocalStorage storage(folder.filePath("local-storage.json"));
    session::TokenStore tokens(*secrets, storage);
    QNetworkAccessManager network;
    api::RequestLayer requests(network, tokens);
    requests.setBaseUrl("http://127.0.0.1:9");
    api::QueryCache cache(requests, nullptr);
    api::addChatEndpoints(cache, [] { return QStringLiteral("me"); });
    realtime::QueryCacheRealtimeQueries queries(cache);
    realtime::PresenceSlice presence;
    data::CacheDatabase database(folder.filePath("vantu-chat.sqlite"));
    realtime::ExpiryTimers expiries(realtime::RealtimeClock::system());

    QJsonArray channels;
    QStringList channelIds;
    for (int c = 0; c < CHANNELS; ++c) {
        channelIds.append(QStringLiteral("c%1").arg(c));
        channels.append(QJsonObject{{"id", channelIds.last()}, {"unread_count", 0}, {"has_unread_mention", false}});
    }
    // Seeds the channel list with a zero unread count for every channel; the check at the end
    // reads this entry back for c1.
    cache.upsertQueryResult("listMyChannels", {{"orgId", "org"}}, channels);
    for (int c = 0; c < LOADED_CHANNELS; ++c) {
        QJsonArray page;
        for (int i = 0; i < PAGE; ++i)
            page.append(makeMessage(-1 - i - c * PAGE, c));
        cache.upsertQueryResult("listMessages", {{"orgId", "org"}, {"channelId", channelIds.at(c)}},
                                QJsonObject{{"items", page}, {"hasReachedStart", false}});
    }

    realtime::ChatEventTargets targets;
    targets.queries = &queries;
    targets.presence = &presence;
    targets.database = &database;
    const realtime::ChatEventContext context{"org", "me", "c0", channelIds, &expiries, realtime::ACTIVITY_EXPIRY_MS};

    QList<QJsonObject> events;
    events.reserve(EVENTS);
    // Built before the clock starts, so creating the JSON is not part of any figure.
    for (int n = 0; n < EVENTS; ++n)
        events.append({{"type", "message.created"}, {"data", makeMessage(n, n % CHANNELS)}});

    // Events arrive in bursts, one burst per event-loop turn; a 0 ms heartbeat measures how long
    // the loop goes without a turn.
    QElapsedTimer clock;
    qint64 handlerNs = 0;
    qint64 longestHandlerNs = 0;
    std::vector<qint64> perEvent;
    perEvent.reserve(EVENTS);
    qint64 longestGapNs = 0;
    qint64 longestGapWhileArrivingNs = 0;
    // Holds the maximum until feeding ends, so every gap before that counts as one that happened
    // while events were arriving.
    qint64 fedAtNs = std::numeric_limits<qint64>::max();
    // Starts at 0, so the first beat's gap runs from clock.start() and includes the loop's
    // start-up.
    qint64 lastBeat = 0;
    int next = 0;
    bool drained = false;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // A 0 ms timer fires on each loop turn, so the time between beats is how long the loop was
        // busy elsewhere, mostly inside the feeder.
        longestGapNs = std::max(longestGapNs, now - lastBeat);
        if (lastBeat < fedAtNs) // the gap began before the last burst was handled
            longestGapWhileArrivingNs = std::max(longestGapWhileArrivingNs, now - lastBeat);
        lastBeat = now;
    });
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // Only the handleChatEvent call is timed. The handler rate printed later therefore leaves
        // out the loop's own overhead and the database thread.
        for (int i = 0; i < EVENTS_PER_TURN && next < EVENTS; ++i, ++next) {
            const qint64 start = clock.nsecsElapsed();
            realtime::handleChatEvent(targets, context, events.at(next));
            const qint64 spent = clock.nsecsElapsed() - start;
            handlerNs += spent;
            longestHandlerNs = std::max(longestHandlerNs, spent);
            perEvent.push_back(spent);
        }
        // Returning here leaves the timer running, so the next turn hands over the next burst.
        if (next < EVENTS)
            return;
        feeder.stop();
        // Gaps that begin after this moment only wait on the database, and the while-arriving
        // figure leaves them out.
        fedAtNs = clock.nsecsElapsed();
        // Queued behind every write: answers once all events are stored.
        database.readMessagePage("c1", 1, std::nullopt, &database,
                                 [&](const data::CacheResult<data::CacheMessagePage> &) {
                                     drained = true;
                                     // Quitting here is what ends app.exec(); totalSeconds
                                     // therefore spans feeding plus the database catching up.
                                     app.quit();
                                 });
    });
    clock.start();
    heartbeat.start();
    feeder.start();
    app.exec();
    const double totalSeconds = double(clock.nsecsElapsed()) / 1e9;

    // Index 1 is c1. The events for c1 are those with n % 40 == 1, which makes 250 of them.
    const int unread = cache.readQueryEntry("listMyChannels", {{"orgId", "org"}})
                           .data.toArray()
                           .at(1)
                           .toObject()
                           .value("unread_count")
                           .toInt();
    std::printf(
        "realtime events: %d message.created over %d channels (%d with loaded history), database write-through\n",
        EVENTS, CHANNELS, LOADED_CHANNELS);
    std::printf("  handler on the main thread: %.0f events/s (%.1f us per event, longest %.2f ms)\n",
                EVENTS / (double(handlerNs) / 1e9), double(handlerNs) / EVENTS / 1e3, double(longestHandlerNs) / 1e6);
    std::sort(perEvent.begin(), perEvent.end());
    // With 10,000 samples, the median is element 5,000 and the 99th percentile is element 9,900 of
    // the sorted times.
    std::printf("  per event: median %.1f us, 99th percentile %.1f us\n",
                double(perEvent.at(perEvent.size() / 2)) / 1e3, double(perEvent.at(perEvent.size() * 99 / 100)) / 1e3);
    std::printf("  until stored in the database: %.0f events/s (%.2f s)%s\n", EVENTS / totalSeconds, totalSeconds,
                drained ? "" : " (not drained)");
    std::printf("  longest main-thread stall: %.2f ms (bursts of %d events per loop turn)\n",
                double(longestGapNs) / 1e6, EVENTS_PER_TURN);
    std::printf("    of which while events arrive: %.2f ms (the rest: waiting for the database thread)\n",
                double(longestGapWhileArrivingNs) / 1e6);
    std::printf("  check: unread counter of c1 = %d\n", unread);
    // Exits with 1 if the loop ended without the drain callback having run.
    return drained ? 0 : 1;
}
