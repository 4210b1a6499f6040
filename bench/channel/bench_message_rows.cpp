// Figures for changes reaching an open conversation's rows. A signed-in session whose server never
// answers (so no reply replaces the cached data) holds a channel of 400 cached messages on screen
// (its conversation and row model); then:
// - one "message.created" frame: from handing the frame over to the model's row update, median
//   and 95th percentile (each sample's message is deleted again, so the channel stays at 400);
// - a burst of 1,000 frames a second for 10 seconds: the longest main-thread stall (the longest
//   gap between turns of the event loop);
// - one message sent through the outbox (queued, sending, the server's echo and reply in either
//   order, the entry retired): full layouts of the list and row-level updates of the model, and
//   the time the steps took on the main thread.
#include "api/QueryCache.h"
#include "app/ClientCore.h"
#include "app/Store.h"
#include "app/UserSession.h"
#include "channel/ChannelConversation.h"
#include "config/Config.h"
#include "data/OutboxReconcile.h"
#include "data/OutboxSlice.h"
#include "realtime/ChatEventHandler.h"
#include "realtime/ChatFrame.h"
#include "realtime/PresenceSlice.h"
#include "realtime/RealtimeQueries.h"
#include "session/AuthSlice.h"
#include "session/TokenStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantu;

namespace {

constexpr int MESSAGES = 400;
constexpr int SAMPLES = 300;
constexpr int BURST_PER_SECOND = 1000;
constexpr int BURST_SECONDS = 10;
const QString ORG = QStringLiteral("org");
const QString CHANNEL = QStringLiteral("c1");
const QString ME = QStringLiteral("u0");
const QDateTime START(QDate(2026, 12, 10), QTime(9, 0), Qt::UTC);

QJsonObject message(int n, const QString &author)
{
    const QString body = n % 7 == 0
                             ? QStringLiteral("A longer message %1 with **marks**, a [link](https://example.com) "
                                              "and a second paragraph.\n\nThe paragraph below it.")
                                   .arg(n)
                             : QStringLiteral("message %1").arg(n);
    return {{"id", QStringLiteral("m%1").arg(n, 6, 10, QLatin1Char('0'))},
            {"channel_id", CHANNEL},
            {"parent_message_id", QJsonValue::Null},
            {"author_id", author},
            {"author_name", QStringLiteral("User ") + author},
            {"author_image", QJsonValue::Null},
            {"body", body},
            {"created_at", START.addSecs(qint64(n) * 37).toString(Qt::ISODateWithMs)},
            {"edited_at", QJsonValue::Null},
            {"is_pinned", false},
            {"reply_count", 0},
            {"reactions", QJsonArray()},
            {"attachments", QJsonArray()}};
}

QString frame(const char *type, const QJsonObject &data)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"type", QLatin1String(type)}, {"channel_id", CHANNEL}, {"data", data}})
            .toJson(QJsonDocument::Compact));
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Row-level updates of the model: every insert, removal, move and change signal, and resets.
struct RowUpdates
{
    int count = 0;
    void watch(QAbstractItemModel &model)
    {
        const auto bump = [this] {
            ++count;
        };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, bump);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, bump);
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, bump);
        QObject::connect(&model, &QAbstractItemModel::dataChanged, bump);
        QObject::connect(&model, &QAbstractItemModel::modelReset, bump);
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, bump);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Accepts connections and never answers: requests stay in flight and the cached data stays.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    QTemporaryDir folder;
    app::ClientCore core(
        config::ClientConfig::forServer(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())),
        {folder.filePath("local-storage.json"), folder.filePath("secrets.json"), folder.filePath("cache.sqlite")});
    core.tokens().storeTokens(QStringLiteral("access"), QStringLiteral("refresh"));
    core.store().auth().setUser({{"id", ME}, {"full_name", "Me"}});
    app::UserSession &session = *core.session();
    api::QueryCache &cache = session.queryCache();

    const QJsonObject args{{"orgId", ORG}, {"channelId", CHANNEL}};
    cache.upsertQueryResult("getChannel", args, QJsonObject{{"id", CHANNEL}, {"name", "general"}, {"unread_count", 0}});
    QJsonArray members;
    for (int u = 0; u < 4; ++u)
        members.append(QJsonObject{{"id", QStringLiteral("member-%1").arg(u)},
                                   {"user_id", QStringLiteral("u%1").arg(u)},
                                   {"full_name", QStringLiteral("User u%1").arg(u)},
                                   {"email", QStringLiteral("u%1@example.com").arg(u)}});
    cache.upsertQueryResult("listChannelMembers", args, members);
    QJsonArray items; // newest first
    for (int n = MESSAGES - 1; n >= 0; --n)
        items.append(message(n, QStringLiteral("u%1").arg((n / 3 + n % 2) % 4)));
    cache.upsertQueryResult("listMessages", args, QJsonObject{{"items", items}, {"hasReachedStart", false}});

    channel::ChannelConversation conversation;
    conversation.setSession(&session);
    conversation.setOrgId(ORG);
    conversation.setChannelId(CHANNEL);
    QAbstractItemModel &model = *conversation.rows();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents();
    if (conversation.rows()->messageCount() != MESSAGES) {
        std::printf("the channel did not open with %d messages (%d)\n", MESSAGES, conversation.rows()->messageCount());
        return 1;
    }

    realtime::QueryCacheRealtimeQueries queries(cache);
    realtime::ChatEventTargets targets;
    targets.queries = &queries;
    targets.presence = &session.presence();
    const realtime::ChatEventContext context{ORG, ME, CHANNEL, {CHANNEL}, nullptr, realtime::ACTIVITY_EXPIRY_MS};
    const auto handle = [&](const QString &text) {
        if (const auto event = realtime::decodeChatFrame(text))
            realtime::handleChatEvent(targets, context, *event);
    };

    // One message.created at a time, from the frame to the model's update.
    bool updated = false;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { updated = true; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { updated = true; });
    std::vector<double> micros;
    QElapsedTimer timer;

    for (int sample = 0; sample < SAMPLES; ++sample) {
        const QJsonObject created = message(MESSAGES + sample, QStringLiteral("u%1").arg(1 + sample % 3));
        const QString createdFrame = frame("message.created", created);
        updated = false;
        timer.start();
        handle(createdFrame);
        while (!updated)
            QCoreApplication::processEvents();
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        updated = false;
        handle(frame("message.deleted", {{"message_id", created.value("id")}}));
        while (!updated)
            QCoreApplication::processEvents();
    }
    std::printf("one message.created into %d cached messages on screen, frame to row update: median %.1f us, "
                "p95 %.1f us over %d events\n",
                MESSAGES, percentile(micros, 0.5), percentile(micros, 0.95), SAMPLES);

    // The burst: frames at their due time, one event-loop turn each; a zero-interval heartbeat
    // measures how long the loop goes without a turn.
    {
        const int total = BURST_PER_SECOND * BURST_SECONDS;
        int sent = 0;
        qint64 longestGapNs = 0;
        qint64 lastBeat = 0;
        QElapsedTimer clock;
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, now - lastBeat);
            lastBeat = now;
        });
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        feeder.setInterval(1);
        // Frames that fell due while the loop was busy arrive together, as a socket hands them over.
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 due = now * BURST_PER_SECOND / 1'000'000'000 + 1;
            const qint64 end = qint64(BURST_SECONDS) * 1'000'000'000;
            while (sent < total && sent < due && clock.nsecsElapsed() < end) {
                handle(frame("message.created", message(100'000 + sent, QStringLiteral("u%1").arg(1 + sent % 3))));
                ++sent;
            }
            // A loop that cannot keep up stops at the burst's end all the same.
            if (sent >= total || clock.nsecsElapsed() >= end) {
                feeder.stop();
                QTimer::singleShot(50, &app, &QCoreApplication::quit);
            }
        });
        clock.start();
        heartbeat.start();
        feeder.start();
        app.exec();
        std::printf("burst of %d message.created a second for %d s (%d of %d handled in time, list from %d to %d "
                    "messages): longest main-thread stall %.2f ms\n",
                    BURST_PER_SECOND, BURST_SECONDS, sent, total, MESSAGES, conversation.rows()->messageCount(),
                    double(longestGapNs) / 1e6);
    }

    // One sent message, step by step as the outbox runner and the socket take it: the socket's echo
    // before the reply (the entry is retired by the echo), then another whose reply comes first.
    for (const bool echoFirst : {true, false}) {
        RowUpdates updates;
        updates.watch(model);
        const int layoutsBefore = conversation.rows()->fullLayouts();
        const int messagesBefore = conversation.rows()->messageCount();
        const auto settleTurns = [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };
        data::OutboxSlice &slice = session.outboxSlice();
        const QString clientId = echoFirst ? QStringLiteral("client-1") : QStringLiteral("client-2");
        // After every message of the burst, as a message sent now is.
        const QString createdAt = START.addDays(echoFirst ? 100 : 101).toString(Qt::ISODateWithMs);
        QJsonObject entry{{"client_msg_id", clientId}, {"org_id", ORG},
                          {"channel_id", CHANNEL},     {"parent_message_id", QJsonValue::Null},
                          {"body", "sent from here"},  {"created_at", createdAt},
                          {"status", "queued"},        {"attempts", 0},
                          {"files", QJsonArray()},     {"user_id", ME}};
        QJsonObject sent = message(echoFirst ? 900'000 : 900'001, ME);
        sent.insert("body", "sent from here");
        sent.insert("client_msg_id", clientId);
        sent.insert("created_at", createdAt);
        qint64 mainThreadNs = 0;
        const auto step = [&](const std::function<void()> &run) {
            timer.start();
            run();
            settleTurns();
            mainThreadNs += timer.nsecsElapsed();
        };
        step([&] { slice.outboxUpserted(entry); });
        entry.insert("status", "sending");
        step([&] { slice.outboxUpserted(entry); });
        const auto reply = [&] {
            data::outbox::reconcileSentMessage(cache, entry, sent);
        };
        const auto echo = [&] {
            handle(frame("message.created", sent));
        };
        step(echoFirst ? std::function<void()>(echo) : std::function<void()>(reply));
        step([&] { slice.outboxRemoved(clientId, CHANNEL); });
        step(echoFirst ? std::function<void()>(reply) : std::function<void()>(echo));
        std::printf("one sent message (queued, sending, %s, retired, %s): %d full layouts, %d row updates, %.2f ms "
                    "on the main thread; messages %d -> %d\n",
                    echoFirst ? "echo" : "reply", echoFirst ? "reply" : "echo",
                    conversation.rows()->fullLayouts() - layoutsBefore, updates.count, double(mainThreadNs) / 1e6,
                    messagesBefore, conversation.rows()->messageCount());
        QObject::disconnect(&model, nullptr, nullptr, nullptr);
    }
    return 0;
}
