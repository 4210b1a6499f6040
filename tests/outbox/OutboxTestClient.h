#pragma once

// One client as the outbox sees it, in a temporary folder: request layer with its token store,
// query cache with the endpoint catalogue, the real cache database, the outbox slice and runner.

#include "RequestStack.h"

#include "api/ChatEndpoints.h"
#include "api/NetworkStatus.h"
#include "api/QueryCache.h"
#include "data/CacheDatabase.h"
#include "data/CacheOutbox.h"
#include "data/OutboxRunner.h"
#include "data/OutboxSlice.h"

#include <QTest>

#include <memory>
#include <optional>

struct OutboxTestClient : vantu::testing::RequestStack
{
    vantu::api::NetworkStatus networkStatus{false};
    vantu::api::QueryCache cache{requests, nullptr, &networkStatus};
    vantu::data::CacheDatabase database;
    vantu::data::CacheOutbox outboxTable{database};
    vantu::data::OutboxSlice slice;
    std::unique_ptr<vantu::data::OutboxRunner> runner;
    QString myId;

    // `folder` holds the cache database, the lock and the secrets; it outlives the client.
    OutboxTestClient(const QString &folder, const QString &baseUrl)
        : RequestStack(baseUrl, folder)
        , database(folder + QStringLiteral("/vantu-chat.sqlite"))
    {
        vantu::api::addChatEndpoints(cache, [this] { return myId; });
        makeRunner();
    }

    void makeRunner(const vantu::data::OutboxOptions &options = {})
    {
        runner = std::make_unique<vantu::data::OutboxRunner>(database, cache, options);
    }

    // The stored entries, read through the database queue.
    QJsonArray storedEntries()
    {
        std::optional<QJsonArray> entries;
        outboxTable.readOutboxEntries(nullptr, [&](const auto &result) { entries = result.value(); });
        (void)QTest::qWaitFor([&] { return entries.has_value(); }, 10000);
        return entries.value_or(QJsonArray());
    }
    std::optional<QJsonObject> storedEntry(const QString &id)
    {
        bool done = false;
        std::optional<QJsonObject> entry;
        outboxTable.readOutboxEntry(id, nullptr, [&](const auto &result) {
            entry = result.value();
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done; }, 10000);
        return entry;
    }
    qsizetype storedFileCount(const QString &id)
    {
        std::optional<qsizetype> count;
        outboxTable.readOutboxFiles(id, nullptr, [&](const auto &result) { count = result.value().size(); });
        (void)QTest::qWaitFor([&] { return count.has_value(); }, 10000);
        return count.value_or(-1);
    }

    // Enqueues and waits until the entry is stored; empty when storing failed.
    QString enqueue(const vantu::data::OutboxMessage &message)
    {
        std::optional<vantu::data::OutboxEnqueued> outcome;
        runner->enqueueMessage(message, nullptr, [&](const vantu::data::OutboxEnqueued &o) { outcome = o; });
        (void)QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
        return outcome && outcome->ok ? outcome->clientMsgId : QString();
    }

    // Waits until no run is going and none is about to start.
    bool waitIdle(int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return !runner->isRunning(); }, timeoutMs);
    }
};

inline vantu::data::OutboxMessage textMessage(const QString &channelId, const QString &body,
                                              const QString &parentId = {},
                                              const QString &orgId = QStringLiteral("org-1"))
{
    return {orgId, channelId, parentId, body, {}};
}
