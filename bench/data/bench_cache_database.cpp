// Figures for the cache database with 500 channels × 400 messages stored: the fill, page reads, page
// writes, how long the main thread is held up while 1,000 message.created events a second are
// written, and how many events a second are written when they come as fast as they can.
#include "data/CacheDatabase.h"
#include "data/CacheEvents.h"
#include "sqlite/SqlConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vantu::data;
using namespace vantu::sqlite;

namespace {

constexpr int CHANNELS = 500;
constexpr int MESSAGES_PER_CHANNEL = 400;
constexpr int PAGE = 50;
constexpr int SAMPLES = 1000;
constexpr int EVENTS_PER_SECOND = 1000;
constexpr int EVENT_SECONDS = 5;
constexpr int BURST_EVENTS = 50000;

QString timeAt(qint64 second)
{
    static const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    return base.addSecs(second).toString(Qt::ISODateWithMs);
}

QString channelId(int index)
{
    return QStringLiteral("channel-%1").arg(index, 4, 10, QLatin1Char('0'));
}

// A message about as large as a typical one from the server.
QJsonObject message(const QString &id, const QString &channel, qint64 second)
{
    return {{"id", id},
            {"channel_id", channel},
            {"parent_message_id", QJsonValue()},
            {"author_id", "5d1c7a4e-1111-4e2b-9a55-0a7c1e0d2f10"},
            {"author_name", "Robin Example"},
            {"author_image", "/media/avatars/robin.png"},
            {"body", "Here is the summary we talked about: the release goes out on **Thursday**, "
                     "@{5d1c7a4e-2222-4e2b-9a55-0a7c1e0d2f10} checks the notes. " +
                         id},
            {"created_at", timeAt(second)},
            {"edited_at", QJsonValue()},
            {"is_pinned", false},
            {"pinned_at", QJsonValue()},
            {"reply_count", 0},
            {"thread_last_reply_at", QJsonValue()},
            {"reactions",
             QJsonArray{QJsonObject{
                 {"emoji", "👍"}, {"count", 2}, {"reacted_by_me", false}, {"user_ids", QJsonArray{"u1", "u2"}}}}},
            {"attachments", QJsonArray()},
            {"client_msg_id", QJsonValue()}};
}

// CPU time of the calling thread: what our own code costs, without time the OS gave to others.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits on a nested event loop until done() is true; the bench's own thread is the "main thread".
// Sleeps between events: with a time limit processEvents returns at once and the wait would spin,
// taking a core from the database thread.
template <typename Done> void waitFor(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Figures
{
    std::vector<double> ms;
    double percentile(double p)
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
};

// `name`, when given, also goes to the run's table of figures as its median and p95.
void print(const char *what, Figures &figures, const char *goal, const char *name = nullptr)
{
    std::printf("%-58s median %7.3f ms   p95 %7.3f ms   max %7.3f ms   %s\n", what, figures.percentile(0.5),
                figures.percentile(0.95), figures.percentile(1.0), goal);
    if (name) {
        std::printf("figure %s.median %.3f ms %s\n", name, figures.percentile(0.5), goal);
        std::printf("figure %s.p95 %.3f ms\n", name, figures.percentile(0.95));
    }
    std::fflush(stdout);
}

// Resolves once everything queued before it has run on the database thread.
void drain(CacheDatabase &db)
{
    bool drained = false;
    db.run<CacheDone>(
        "drain", [](SqlConnection &) {}, nullptr, [&](const CacheResult<CacheDone> &) { drained = true; });
    waitFor([&] { return drained; });
}

// Runs work on the database thread behind everything queued; returns that thread's CPU time in ms,
// which machine load does not inflate the way it does wall time.
template <typename Work> double onDatabaseThread(CacheDatabase &db, Work work)
{
    double cpuMs = -1;
    bool done = false;
    db.run<CacheDone>(
        "bench",
        [&](SqlConnection &c) {
            const qint64 start = threadCpuNs();
            work(c);
            cpuMs = double(threadCpuNs() - start) / 1e6;
        },
        nullptr, [&](const CacheResult<CacheDone> &) { done = true; });
    waitFor([&] { return done; });
    return cpuMs;
}

void fill(CacheDatabase &db)
{
    QElapsedTimer clock;
    clock.start();
    QJsonArray channels;
    for (int c = 0; c < CHANNELS; ++c)
        channels.append(QJsonObject{{"id", channelId(c)},
                                    {"organization_id", "org"},
                                    {"type", "public"},
                                    {"name", channelId(c)},
                                    {"last_message_at", timeAt(MESSAGES_PER_CHANNEL)},
                                    {"created_at", timeAt(0)}});
    db.replaceOrgChannels("org", channels);
    bool done = false;
    for (int c = 0; c < CHANNELS; ++c) {
        QJsonArray page;
        for (int m = 0; m < MESSAGES_PER_CHANNEL; ++m)
            page.append(message(QStringLiteral("%1-m%2").arg(channelId(c)).arg(m), channelId(c), m));
        db.putMessages("org", page);
        if (c % 50 == 0)
            db.markChannelStartReached(channelId(c));
    }
    db.markChannelStartReached(channelId(CHANNELS - 1), nullptr, [&](const CacheResult<CacheDone> &) { done = true; });
    waitFor([&] { return done; });
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("stored %d channels x %d messages in %.1f s: %.0f messages/s (goal: >= 20,000/s)\n", CHANNELS,
                MESSAGES_PER_CHANNEL, seconds, CHANNELS * MESSAGES_PER_CHANNEL / seconds);
    std::printf("figure cache.fill %.0f messages/s (goal: >= 20,000/s)\n", CHANNELS * MESSAGES_PER_CHANNEL / seconds);
}

void benchReadMessagePage(CacheDatabase &db)
{
    Figures roundTrip;
    Figures worker;
    auto *random = QRandomGenerator::global();
    for (int i = 0; i < SAMPLES; ++i) {
        const QString channel = channelId(int(random->bounded(CHANNELS)));
        // Half the reads are the newest page, half an older page from somewhere in the history.
        const std::optional<QString> before =
            i % 2 ? std::optional<QString>(timeAt(PAGE + random->bounded(MESSAGES_PER_CHANNEL - PAGE))) : std::nullopt;
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        db.readMessagePage(channel, PAGE, before, nullptr, [&](const CacheResult<CacheMessagePage> &result) {
            roundTrip.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            done = result.ok() && result.value().items.size() == PAGE;
        });
        waitFor([&] { return done; });

        const double cpu =
            onDatabaseThread(db, [&](SqlConnection &c) { CacheRecords::readMessagePage(c, channel, PAGE, before); });
        worker.ms.push_back(cpu);
    }
    print("readMessagePage(50), call to callback", roundTrip, "(goal: median < 0.5 ms)", "cache.page_read");
    print("readMessagePage(50), CPU of the database thread", worker, "");
}

void benchPutMessages(CacheDatabase &db)
{
    Figures replace;
    Figures added;
    Figures replaceCpu;
    auto *random = QRandomGenerator::global();
    for (int i = 0; i < SAMPLES / 2; ++i) {
        const int c = int(random->bounded(CHANNELS));
        // A refetched page (the messages are stored already) and a page of new messages.
        for (const bool fresh : {false, true}) {
            QJsonArray page;
            const int first = fresh ? 100000 + i * PAGE : int(random->bounded(MESSAGES_PER_CHANNEL - PAGE));
            for (int m = first; m < first + PAGE; ++m)
                page.append(message(QStringLiteral("%1-m%2").arg(channelId(c)).arg(m), channelId(c), m));
            bool done = false;
            QElapsedTimer clock;
            clock.start();
            db.putMessages("org", page, nullptr, [&](const CacheResult<CacheDone> &result) {
                (fresh ? added : replace).ms.push_back(double(clock.nsecsElapsed()) / 1e6);
                done = result.ok();
            });
            waitFor([&] { return done; });
            if (!fresh)
                replaceCpu.ms.push_back(onDatabaseThread(
                    db, [&](SqlConnection &connection) { CacheRecords::putMessages(connection, "org", page, 0); }));
        }
        // Let the prune that new pages cause finish before the next sample.
        drain(db);
    }
    print("putMessages(50), page already stored", replace, "(goal: median < 0.5 ms)", "cache.page_write_stored");
    print("putMessages(50), new page", added, "(goal: median < 2 ms, p95 < 5 ms)", "cache.page_write_new");
    print("putMessages(50), page already stored, CPU of the db thread", replaceCpu, "");
}

void benchEventStall(CacheDatabase &db)
{
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    qint64 lastBeat = 0;
    double longestStall = 0;
    double longestDispatch = 0;
    double longestDispatchCpu = 0;
    const qint64 total = qint64(EVENTS_PER_SECOND) * EVENT_SECONDS;
    auto *random = QRandomGenerator::global();

    // The heartbeat stands for the interface: any gap beyond its interval is time the main
    // thread could not react.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastBeat)
            longestStall = std::max(longestStall, double(now - lastBeat) / 1e6 - 1.0);
        lastBeat = now;
    });
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(1);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        QElapsedTimer dispatch;
        dispatch.start();
        const qint64 cpuStart = threadCpuNs();
        const qint64 due = std::min(total, clock.elapsed() * EVENTS_PER_SECOND / 1000);
        for (; sent < due; ++sent) {
            const int c = int(random->bounded(CHANNELS));
            const QJsonObject event{
                {"type", "message.created"},
                {"channel_id", channelId(c)},
                {"data", message(QStringLiteral("event-%1").arg(sent), channelId(c), 200000 + sent)}};
            applyEventToCache(db, "org", event);
        }
        longestDispatch = std::max(longestDispatch, double(dispatch.nsecsElapsed()) / 1e6);
        longestDispatchCpu = std::max(longestDispatchCpu, double(threadCpuNs() - cpuStart) / 1e6);
    });
    heartbeat.start();
    feeder.start();
    waitFor([&] { return sent >= total; });
    const double sendSeconds = double(clock.elapsed()) / 1000.0;
    drain(db);
    heartbeat.stop();
    feeder.stop();
    std::printf("%-58s longest stall %.3f ms (goal: < 4 ms)\n", "1,000 message.created/s written through",
                longestStall);
    std::printf("figure cache.event_storm_stall %.3f ms (goal: < 4 ms)\n", longestStall);
    std::printf("%-58s longest 1 ms batch of events: %.3f ms wall, %.3f ms CPU of the main thread\n", "",
                longestDispatch, longestDispatchCpu);
    std::printf("%-58s %lld events in %.2f s, all written after %.2f s\n", "", static_cast<long long>(total),
                sendSeconds, double(clock.elapsed()) / 1000.0);
}

// Events as fast as the socket could hand them over, spread over the channels; the figure counts
// until the last one is stored.
void benchEventThroughput(CacheDatabase &db)
{
    auto *random = QRandomGenerator::global();
    QList<QJsonObject> events;
    for (int i = 0; i < BURST_EVENTS; ++i) {
        const int c = int(random->bounded(CHANNELS));
        events.append({{"type", "message.created"},
                       {"channel_id", channelId(c)},
                       {"data", message(QStringLiteral("burst-%1").arg(i), channelId(c), 400000 + i)}});
    }
    QElapsedTimer clock;
    clock.start();
    for (const QJsonObject &event : std::as_const(events))
        applyEventToCache(db, "org", event);
    drain(db);
    const double seconds = double(clock.elapsed()) / 1000.0;
    std::printf("%-58s %d events in %.2f s: %.0f events/s (goal: >= 20,000/s)\n", "message.created written through",
                BURST_EVENTS, seconds, BURST_EVENTS / seconds);
    std::printf("figure cache.events_written %.0f events/s (goal: >= 20,000/s)\n", BURST_EVENTS / seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    CacheDatabase db(dir.filePath(QLatin1StringView(CACHE_FILE_NAME)));
    fill(db);
    benchReadMessagePage(db);
    benchPutMessages(db);
    benchEventStall(db);
    benchEventThroughput(db);
    return 0;
}
