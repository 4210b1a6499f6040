/*
 * Exercises the query cache and its Query and Mutation views against a local HTTP fixture: shared
 * and reused requests, tag invalidation, optimistic patches with rollback, network loss and
 * return, offline fallback reads, and the exact method, target and body each chat endpoint sends.
 * CacheFixture wires one HTTP fixture, request environment, action bus, network status and
 * QueryCache together, and registers the chat endpoints with "u1" as the current user. Most tests
 * replace the server's handler to fail, hold or reshape answers. A held answer stays out until the
 * test releases it, which lets the test inspect the cache while a request is still in flight.
 */
#include "ApiTestEnvironment.h"
#include "HttpFixture.h"

#include "api/ChatEndpoints.h"
#include "api/MessageListRules.h"
#include "api/Mutation.h"
#include "api/NetworkStatus.h"
#include "api/OfflineFallback.h"
#include "api/Query.h"
#include "api/QueryCache.h"
#include "api/QueryCacheSource.h"
#include "config/ActionBus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::api;
using namespace vantu::testing;

namespace {

// Argument objects for the org-scoped and channel-scoped endpoints.
const QJsonObject ORG{{"orgId", "o1"}};
const QJsonObject CHANNEL{{"orgId", "o1"}, {"channelId", "c1"}};

// A single channel c1, not starred; starPatchesOnlyMyOwnChannelList relies on is_starred starting
// false.
QByteArray channelsJson()
{
    return QJsonDocument(QJsonArray{QJsonObject{{"id", "c1"}, {"name", "general"}, {"is_starred", false}}})
        .toJson(QJsonDocument::Compact);
}

// Serves the few routes these tests use; anything else answers 200 {}.
HttpAnswer serve(const HttpExchange &request)
{
    // Only the path is matched and the method is ignored, so a POST or PATCH to these paths gets
    // the same answers as a GET.
    const QByteArray path = request.path();
    if (path == "/api/v1/organizations/o1/channels")
        return {200, channelsJson()};
    if (path == "/api/v1/organizations/o1/channels/c1")
        return {200, R"({"id":"c1","name":"general"})"};
    return {200, "{}"};
}

// Members are built in declaration order: the server first, so its base URL exists for env, and
// the cache after the requests, bus and network it is handed.
struct CacheFixture
{
    HttpFixture server;
    ApiTestEnvironment env{server.baseUrl()};
    vantu::config::ActionBus bus;
    NetworkStatus network{false};
    QueryCache cache{env.requests, &bus, &network};
    QString me = QStringLiteral("u1");

    CacheFixture()
    {
        // Tests replace this handler freely. Nothing is requested before a test creates a query or
        // starts an endpoint, so replacing it right after construction is enough.
        server.handler = serve;
        // The callback reads me each time it is called. Here it decides whose channel list a
        // member update may patch: "u1" is patched and "someone" is not.
        addChatEndpoints(cache, [this] { return me; });
    }
    // Counts GET requests to /api/v1 plus the path, which is how tests count fetches;
    // gets("/organizations/o1/channels") counts channel list fetches.
    int gets(const QByteArray &path) const { return server.countOf("GET", "/api/v1" + path); }
};

// A minimal message record whose body is its id, with an empty reactions array for the reaction
// patches to add to.
QJsonObject message(const QString &id, const QString &createdAt)
{
    return {{"id", id}, {"created_at", createdAt}, {"body", id}, {"reactions", QJsonArray{}}};
}

} // namespace

// An offline fallback that answers every read at once from fields the test sets: channels for an
// org's channel list and page for message pages. All other reads are empty or absent, and
// pageChannel records the channel a page was read for.
class FakeFallback : public OfflineFallback
{
public:
    QJsonArray channels;
    MessagePage page;
    QString pageChannel;
    void readOrgList(ListReply reply) override { reply({}); }
    void readOrgChannels(const QString &, ListReply reply) override { reply(channels); }
    // nullopt means no stored record for the channel.
    void readChannel(const QString &, RecordReply reply) override { reply(std::nullopt); }
    void readChannelMembers(const QString &, ListReply reply) override { reply({}); }
    void readMessagePage(const QString &channelId, int, const QString &, PageReply reply) override
    {
        pageChannel = channelId;
        reply(page);
    }
    void readThreadReplies(const QString &, ListReply reply) override { reply({}); }
};

class QueryCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void twoSubscribersShareOneRequest();
    void lifetimeReuseAndDrop();
    void collectionAndBareTypeInvalidation();
    void failedEntryIsRetriedByItsCollection();
    void failedMutationStillInvalidates();
    void invalidationWaitsForRequestsInFlight();
    void failedReactionRollsBackInListAndThread();
    void sentMessageIsInListBeforeCallerContinues();
    void networkReturnRefetchesSubscribedAndDropsOthers();
    void observedTransportRaisesOfflineAndOnline();
    void pollingRefetchesWhileSubscribed();
    void serverAnswerLandsOverAnUpsert();
    void offlineFallbackServesCachedListWithMarker();
    void emptyFallbackKeepsNetworkFailure();
    void offlineMessagePageComesFromCacheDatabase();
    void upsertMergesIntoMessageList();
    void inPlacePatchSignalsOnlyWhatChanged();
    void queryKeepsLastDataWhileArgumentsChange();
    void viewObjectsFollowTheSessionsCache();
    void pathSegmentsAreEncoded();
    void requestShapes_data();
    void requestShapes();
    void starPatchesOnlyMyOwnChannelList();
    void malformedReplyIsParsingError();
    void slotMayDropTheEntry_data();
    void slotMayDropTheEntry();
};

void QueryCacheTest::twoSubscribersShareOneRequest()
{
    CacheFixture f;
    Query first(&f.cache, "listMyChannels", ORG);
    Query second(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(first.isSuccess() && second.isSuccess());
    // Both views have the same endpoint and args and so share one cache key: only one GET is sent,
    // and both see the same data.
    QCOMPARE(f.gets("/organizations/o1/channels"), 1);
    QCOMPARE(first.data().toArray().size(), 1);
    QCOMPARE(second.data(), first.data());
}

void QueryCacheTest::lifetimeReuseAndDrop()
{
    CacheFixture f;
    const QString key = f.cache.queryKey("listMyChannels", ORG);
    {
        Query view(&f.cache, "listMyChannels", ORG);
        QTRY_VERIFY(view.isSuccess());
    }
    // Leaving the scope ends the subscription but keeps the entry until it is collected.
    QVERIFY(f.cache.hasEntry(key));
    {
        Query again(&f.cache, "listMyChannels", ORG);
        QVERIFY(again.isSuccess()); // cached data at once, no request
        QCOMPARE(f.gets("/organizations/o1/channels"), 1);
    }
    // Collection is called directly here, where the app would wait out the endpoint's lifetime.
    f.cache.collectUnsubscribedEntries(); // the lifetime has passed
    QVERIFY(!f.cache.hasEntry(key));
    Query later(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(later.isSuccess());
    // The collected entry had to be fetched again, so this is the second GET.
    QCOMPARE(f.gets("/organizations/o1/channels"), 2);
    // Lifetimes per endpoint: 300 seconds for message lists and threads, 60 for the channel list.
    QCOMPARE(f.cache.endpoint("listMessages")->lifetimeSeconds, 300);
    QCOMPARE(f.cache.endpoint("getThread")->lifetimeSeconds, 300);
    QCOMPARE(f.cache.endpoint("listMyChannels")->lifetimeSeconds, 60);
}

void QueryCacheTest::collectionAndBareTypeInvalidation()
{
    CacheFixture f;
    Query channels(&f.cache, "listMyChannels", ORG);
    Query channel(&f.cache, "getChannel", CHANNEL);
    QTRY_VERIFY(channels.isSuccess() && channel.isSuccess());

    // The ("Channel","LIST") tag matches only the list query: the list is fetched a second time,
    // and the single channel keeps its one GET.
    f.cache.invalidateTags({{"Channel", "LIST"}});
    QTRY_COMPARE(f.gets("/organizations/o1/channels"), 2);
    // Waiting for the list refetch to land keeps it apart from the next invalidation, since
    // invalidation waits while requests are in flight.
    QTRY_VERIFY(!channels.isFetching());
    QCOMPARE(f.gets("/organizations/o1/channels/c1"), 1);

    // A Channel tag with an empty id is the bare type: it matches both the single channel and the
    // list, so each is fetched again.
    f.cache.invalidateTags({{"Channel", {}}});
    QTRY_COMPARE(f.gets("/organizations/o1/channels/c1"), 2);
    QTRY_COMPARE(f.gets("/organizations/o1/channels"), 3);
}

void QueryCacheTest::failedEntryIsRetriedByItsCollection()
{
    CacheFixture f;
    f.server.handler = [](const HttpExchange &) {
        return HttpAnswer{503, R"({"detail":"down"})"};
    };
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isError());
    // A failed query's error object carries the HTTP status as a number.
    QCOMPARE(channels.error().value("status").toInt(), 503);
    f.server.handler = serve;
    // Invalidating the collection tag refetches even an entry that holds an error, and a
    // successful answer clears that error.
    f.cache.invalidateTags({{"Channel", "LIST"}});
    QTRY_VERIFY(channels.isSuccess());
    QVERIFY(!channels.isError());
}

void QueryCacheTest::failedMutationStillInvalidates()
{
    CacheFixture f;
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isSuccess());
    // Only the mutation's POST fails with 403; reads are still served.
    f.server.handler = [](const HttpExchange &request) {
        return request.method == "POST" ? HttpAnswer{403, R"({"detail":"no"})"} : serve(request);
    };
    Mutation archive(&f.cache, "archiveChannel");
    std::optional<ApiResult> outcome;
    archive.trigger(CHANNEL, [&](const ApiResult &r) { outcome = r; });
    // The loading state is set synchronously by trigger, before any answer.
    QVERIFY(archive.isLoading());
    QTRY_VERIFY(outcome);
    QVERIFY(outcome->isHttpStatus(403));
    QVERIFY(!archive.isLoading());
    // Despite the 403, the mutation's invalidation still refetches the channel list.
    QTRY_COMPARE(f.gets("/organizations/o1/channels"), 2);
}

void QueryCacheTest::invalidationWaitsForRequestsInFlight()
{
    CacheFixture f;
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isSuccess());
    f.server.handler = [](const HttpExchange &request) {
        HttpAnswer answer = serve(request);
        // Only the single channel request is held; the list refetch is answered normally.
        answer.hold = request.path().endsWith("/c1");
        return answer;
    };
    Query channel(&f.cache, "getChannel", CHANNEL);
    QTRY_COMPARE(f.server.heldCount(), 1);
    // The invalidation arrives while the getChannel request is held.
    f.cache.invalidateTags({{"Channel", "LIST"}});
    QCOMPARE(f.cache.inFlightCount(), 1);
    // Nothing is refetched while the other request is out; the batch goes when it lands.
    QVERIFY(!f.cache.readQueryEntry("listMyChannels", ORG).isFetching);
    f.server.releaseHeld();
    // Releasing the held request lets the deferred batch run, so the list is fetched a second
    // time.
    QTRY_COMPARE(f.gets("/organizations/o1/channels"), 2);
}

void QueryCacheTest::failedReactionRollsBackInListAndThread()
{
    CacheFixture f;
    // Reply r1 to p1 sits in both the channel's message list and p1's thread, so one reaction has
    // to patch both entries.
    const QJsonObject reply = message("r1", "2026-01-02T00:00:00.000Z");
    const QJsonObject threadArgs{{"orgId", "o1"}, {"channelId", "c1"}, {"messageId", "p1"}};
    f.cache.upsertQueryResult("listMessages", CHANNEL,
                              messagelist::makeResult({message("p1", "2026-01-01T00:00:00.000Z"), reply}, true, false));
    f.cache.upsertQueryResult("getThread", threadArgs, QJsonArray{reply});
    const QJsonValue listBefore = f.cache.readQueryEntry("listMessages", CHANNEL).data;
    const QJsonValue threadBefore = f.cache.readQueryEntry("getThread", threadArgs).data;

    // Every request fails with 500 and is held, which keeps the optimistic state visible until the
    // test releases it.
    f.server.handler = [](const HttpExchange &) {
        return HttpAnswer{500, "{}", true};
    };
    std::optional<ApiResult> outcome;
    // myId names whose reaction is added, and parentMessageId p1 makes the patch reach p1's thread
    // as well as the channel list.
    f.cache.startEndpoint("addReaction",
                          {{"orgId", "o1"},
                           {"channelId", "c1"},
                           {"messageId", "r1"},
                           {"emoji", "👍"},
                           {"myId", "u1"},
                           {"parentMessageId", "p1"}},
                          false, this, [&](const ApiResult &r) { outcome = r; });
    const auto reactionsInThread = [&] {
        return f.cache.readQueryEntry("getThread", threadArgs)
            .data.toArray()
            .at(0)
            .toObject()
            .value("reactions")
            .toArray();
    };
    QCOMPARE(reactionsInThread().size(), 1); // optimistic, at once
    // The channel list entry was patched at once too.
    QVERIFY(f.cache.readQueryEntry("listMessages", CHANNEL).data != listBefore);
    QTRY_COMPARE(f.server.heldCount(), 1);
    // The request goes to the reactions route of message r1.
    QCOMPARE(f.server.received.first().path(),
             QByteArray("/api/v1/organizations/o1/channels/c1/messages/r1/reactions"));
    f.server.releaseHeld();
    QTRY_VERIFY(outcome);
    QVERIFY(!outcome->ok());
    // After the failure, both entries equal their snapshots exactly: the rollback restores whole
    // values, not just the reaction count.
    QCOMPARE(f.cache.readQueryEntry("listMessages", CHANNEL).data, listBefore);
    QCOMPARE(f.cache.readQueryEntry("getThread", threadArgs).data, threadBefore);
}

void QueryCacheTest::sentMessageIsInListBeforeCallerContinues()
{
    CacheFixture f;
    f.cache.upsertQueryResult("listMessages", CHANNEL,
                              messagelist::makeResult({message("m1", "2026-01-01T00:00:00.000Z")}, true, false));
    // POST answers 201 with the server's record m2; everything else falls through to serve.
    f.server.handler = [](const HttpExchange &request) {
        if (request.method == "POST")
            return HttpAnswer{
                201, R"({"id":"m2","created_at":"2026-01-02T00:00:00.000Z","body":"hi","parent_message_id":null})"};
        return serve(request);
    };
    QString firstId;
    bool done = false;
    f.cache.startEndpoint("sendMessage",
                          {{"orgId", "o1"}, {"channelId", "c1"}, {"body", "hi"}, {"client_msg_id", "k1"}}, false, this,
                          [&](const ApiResult &r) {
                              // The callback runs after the cache stored the sent message. m2 is
                              // newer than m1, so it sits at index 0 of the items.
                              QVERIFY(r.ok());
                              firstId = f.cache.readQueryEntry("listMessages", CHANNEL)
                                            .data.toObject()
                                            .value("items")
                                            .toArray()
                                            .at(0)
                                            .toObject()
                                            .value("id")
                                            .toString();
                              done = true;
                          });
    QTRY_VERIFY(done);
    QCOMPARE(firstId, QStringLiteral("m2"));
    const HttpExchange &post = f.server.received.first();
    // Only body, parent_message_id (null when absent) and client_msg_id go in the JSON; orgId and
    // channelId stay in the path.
    QCOMPARE(QJsonDocument::fromJson(post.body).object(),
             QJsonObject({{"body", "hi"}, {"parent_message_id", QJsonValue::Null}, {"client_msg_id", "k1"}}));
}

void QueryCacheTest::networkReturnRefetchesSubscribedAndDropsOthers()
{
    CacheFixture f;
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isSuccess());
    bool done = false;
    // getChannel is fetched without any subscriber, so its entry exists but is unsubscribed.
    f.cache.startEndpoint("getChannel", CHANNEL, false, this, [&](const ApiResult &) { done = true; });
    QTRY_VERIFY(done);
    // Going offline and back online refetches the subscribed list and drops the unsubscribed
    // getChannel entry.
    f.network.setOnline(false);
    f.network.setOnline(true);
    QTRY_COMPARE(f.gets("/organizations/o1/channels"), 2);
    QVERIFY(!f.cache.hasEntry(f.cache.queryKey("getChannel", CHANNEL)));
}

void QueryCacheTest::observedTransportRaisesOfflineAndOnline()
{
    CacheFixture f;
    // In Observed mode, the network state is inferred from request outcomes instead of being set
    // by hand.
    QCOMPARE(f.network.source(), NetworkStatus::Source::Observed);
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isSuccess());
    QSignalSpy offline(&f.network, &NetworkStatus::offline);
    QSignalSpy online(&f.network, &NetworkStatus::online);
    const QString reachable = f.server.baseUrl();
    // Pointing the requests at an address nothing answers makes the next call fail with a network
    // error.
    f.env.requests.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    bool failed = false;
    f.cache.startEndpoint("getChannel", CHANNEL, false, this, [&](const ApiResult &r) { failed = isNetworkError(r); });
    QTRY_VERIFY(failed);
    // One transport failure raises exactly one offline signal.
    QCOMPARE(offline.count(), 1);
    QVERIFY(!f.network.isOnline());
    // The first answer after the failure means the network is back: subscribed entries refetch.
    f.env.requests.setBaseUrl(reachable);
    // getMe is started with no callback; any answer from the reachable server counts as the
    // network's return.
    f.cache.startEndpoint("getMe", {}, false, this, nullptr);
    QTRY_COMPARE(online.count(), 1);
    QTRY_COMPARE(f.gets("/organizations/o1/channels"), 2);
}

void QueryCacheTest::pollingRefetchesWhileSubscribed()
{
    CacheFixture f;
    // Allocated on the heap so that deleting it ends the polling subscription partway through the
    // test.
    auto *polled = new Query(&f.cache, "listMyChannels", ORG);
    polled->setPollingInterval(5);
    // With a short interval, at least three GETs arrive within QTRY's default wait: the first
    // fetch plus polls.
    QTRY_VERIFY(f.gets("/organizations/o1/channels") >= 3);
    delete polled;
    const int afterUnsubscribe = f.gets("/organizations/o1/channels");
    // Without a polling subscriber nothing more is asked for.
    Query plain(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(plain.isSuccess() && !plain.isFetching());
    // Without polling, at most one more GET is sent, which the plain query may make itself.
    QVERIFY(f.gets("/organizations/o1/channels") <= afterUnsubscribe + 1);
}

void QueryCacheTest::serverAnswerLandsOverAnUpsert()
{
    CacheFixture f;
    f.server.handler = [](const HttpExchange &request) {
        if (request.path().endsWith("/messages"))
            return HttpAnswer{200, QJsonDocument(QJsonArray{message("m2", "2026-01-02")}).toJson(), true};
        return serve(request);
    };
    Query list(&f.cache, "listMessages", CHANNEL);
    QTRY_COMPARE(f.server.heldCount(), 1);
    f.cache.upsertQueryResult("listMessages", CHANNEL,
                              messagelist::makeResult({message("m1", "2026-01-01")}, false, true));
    // The upsert shows in the query's data while the fetch is still out.
    QCOMPARE(list.data().toObject().value("items").toArray().size(), 1);
    f.server.releaseHeld();
    QTRY_VERIFY(!list.isFetching());
    const QJsonObject merged = list.data().toObject();
    // The server's answer is merged with the upserted m1 instead of replacing it.
    QCOMPARE(merged.value("items").toArray().size(), 2);
    QVERIFY(merged.value("hasReachedStart").toBool()); // one message of fifty
    // The data came from the server, so it is not marked as cached.
    QVERIFY(!merged.value("fromCache").toBool());
}

void QueryCacheTest::offlineFallbackServesCachedListWithMarker()
{
    CacheFixture f;
    FakeFallback fallback;
    // b's last_message_at is later than a's; the expected order below puts b first.
    fallback.channels = QJsonArray{QJsonObject{{"id", "a"}, {"last_message_at", "2026-01-01"}},
                                   QJsonObject{{"id", "b"}, {"last_message_at", "2026-03-01"}}};
    f.cache.setOfflineFallback(&fallback);
    f.env.requests.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    std::optional<vantu::api::FulfilledNotice> notice;
    // Listens at the WriteBack stage and keeps the last fulfilled notice the bus carries.
    f.bus.addListener([&](const vantu::config::Action &action) { notice = FulfilledNotice::fromAction(action); },
                      vantu::config::ActionBus::Stage::WriteBack);
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isSuccess());
    QCOMPARE(channels.data().toArray().at(0).toObject().value("id").toString(), QStringLiteral("b"));
    // Both the entry's metadata and the broadcast notice mark the answer as coming from the
    // fallback, and the notice names the endpoint and its args.
    QVERIFY(f.cache.readQueryEntry("listMyChannels", ORG).meta.fromCache);
    QVERIFY(notice && notice->fromCache());
    QCOMPARE(notice->endpoint, QStringLiteral("listMyChannels"));
    QCOMPARE(notice->args, ORG);
}

void QueryCacheTest::emptyFallbackKeepsNetworkFailure()
{
    CacheFixture f;
    FakeFallback fallback;
    f.cache.setOfflineFallback(&fallback);
    f.env.requests.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    // The fallback's default page is empty, so the query keeps the network error instead of
    // succeeding with nothing.
    Query messages(&f.cache, "listMessages", CHANNEL);
    QTRY_VERIFY(messages.isError());
    // A transport failure reports the string status FETCH_ERROR, where an HTTP failure carries a
    // number.
    QCOMPARE(messages.error().value("status").toString(), QStringLiteral("FETCH_ERROR"));
}

void QueryCacheTest::offlineMessagePageComesFromCacheDatabase()
{
    CacheFixture f;
    FakeFallback fallback;
    // The page's flag comes back as hasReachedStart in the list result.
    fallback.page = {QJsonArray{message("m1", "2026-01-01")}, true};
    f.cache.setOfflineFallback(&fallback);
    f.env.requests.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    Query messages(&f.cache, "listMessages", CHANNEL);
    QTRY_VERIFY(messages.isSuccess());
    // The channel id is taken from the query args and handed to the fallback.
    QCOMPARE(fallback.pageChannel, QStringLiteral("c1"));
    const QJsonObject list = messages.data().toObject();
    QCOMPARE(list.value("items").toArray().size(), 1);
    QVERIFY(list.value("hasReachedStart").toBool());
    QVERIFY(list.value("fromCache").toBool());
}

void QueryCacheTest::upsertMergesIntoMessageList()
{
    CacheFixture f;
    f.cache.upsertQueryResult(
        "listMessages", CHANNEL,
        messagelist::makeResult({message("m2", "2026-01-02"), message("m1", "2026-01-01")}, false, false));
    // An older page differs from the base args only by the before cursor.
    QJsonObject older = CHANNEL;
    older.insert("before", "2026-01-01");
    f.cache.upsertQueryResult("listMessages", older,
                              messagelist::makeResult({message("m0", "2025-12-31")}, true, false));
    const QueryEntryView view = f.cache.readQueryEntry("listMessages", CHANNEL);
    // The older page is merged into the base entry: m2, m1 and m0 make three items, and the start
    // is now reached.
    QCOMPARE(view.data.toObject().value("items").toArray().size(), 3);
    QVERIFY(view.data.toObject().value("hasReachedStart").toBool());
    // The entry records the args of the last page merged into it.
    QCOMPARE(view.lastArgs, older);
    // The before cursor is left out of the key, so every page of a channel maps to
    // listMessages(o1:c1), which is why pages merge into one entry.
    QCOMPARE(f.cache.queryKey("listMessages", older), QStringLiteral("listMessages(o1:c1)"));
}

void QueryCacheTest::inPlacePatchSignalsOnlyWhatChanged()
{
    CacheFixture f;
    QVERIFY(!f.cache.hasEntry(f.cache.queryKey("listMessages", CHANNEL)));
    bool ranWithoutData = false;
    // Patching an absent entry never runs the callback.
    f.cache.patchQueryResultInPlace("listMessages", CHANNEL, [&](QJsonValue &) { return ranWithoutData = true; });
    QVERIFY(!ranWithoutData);

    f.cache.upsertQueryResult(
        "listMessages", CHANNEL,
        messagelist::makeResult({message("m2", "2026-01-02"), message("m1", "2026-01-01")}, false, false));
    QSignalSpy changed(&f.cache, &QueryCache::entryChanged);
    // A patch that returns false counts as no change, and no entryChanged is emitted.
    f.cache.patchQueryResultInPlace("listMessages", CHANNEL, [](QJsonValue &) { return false; });
    QCOMPARE(changed.count(), 0);

    // Returning true emits entryChanged once, carrying the entry's key.
    f.cache.patchQueryResultInPlace("listMessages", CHANNEL, [](QJsonValue &result) {
        messagelist::insertMessage(result, message("m3", "2026-01-03"));
        return true;
    });
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toString(), f.cache.queryKey("listMessages", CHANNEL));
    const QJsonArray items = f.cache.readQueryEntry("listMessages", CHANNEL).data.toObject().value("items").toArray();
    QCOMPARE(items.size(), 3);
    // m3 is the newest message, so it is inserted at index 0.
    QCOMPARE(items.at(0).toObject().value("id").toString(), QStringLiteral("m3"));

    // Record patches find records again after the list moved under them.
    f.cache.patchQueryRecord("listMessages", CHANNEL, "m1",
                             [](QJsonObject &record) { record.insert("body", "edited"); });
    const QJsonArray edited = f.cache.readQueryEntry("listMessages", CHANNEL).data.toObject().value("items").toArray();
    QCOMPARE(edited.at(2).toObject().value("body").toString(), QStringLiteral("edited"));
}

void QueryCacheTest::queryKeepsLastDataWhileArgumentsChange()
{
    CacheFixture f;
    Query channel(&f.cache, "getChannel", CHANNEL);
    QTRY_VERIFY(channel.isSuccess());
    f.server.handler = [](const HttpExchange &request) {
        HttpAnswer answer = serve(request);
        // Every request is held from here on, so the c2 fetch stays out.
        answer.hold = true;
        return answer;
    };
    // setArgs alone does not fetch; updateNow starts the c2 request immediately.
    channel.setArgs({{"orgId", "o1"}, {"channelId", "c2"}});
    channel.updateNow();
    QVERIFY(channel.isFetching());
    QVERIFY(!channel.isLoading()); // the old channel still shows
    // The c1 data stays in place until the c2 answer lands.
    QCOMPARE(channel.data().toObject().value("id").toString(), QStringLiteral("c1"));
    QTRY_COMPARE(f.server.heldCount(), 1);
    f.server.releaseHeld();
    QTRY_VERIFY(!channel.isFetching());
}

// A query and a mutation given no cache use whichever the source names: another session's cache
// shows nothing of the first one's answers, and a call still out on the old cache no longer
// counts. One given a cache keeps it.
void QueryCacheTest::viewObjectsFollowTheSessionsCache()
{
    CacheFixture f;
    // A second cache that shares the requests, bus and network but has u2 as its current user.
    QueryCache other{f.env.requests, &f.bus, &f.network};
    addChatEndpoints(other, [] { return QStringLiteral("u2"); });
    QueryCacheSource source;
    source.setCache(&f.cache);

    // channel and archive have no cache of their own and so follow the source; given was built
    // with one and keeps it.
    Query channel;
    channel.setEndpoint("getChannel");
    channel.setJsonArgs(CHANNEL);
    channel.followCacheSource(&source);
    Query given(&f.cache, "getChannel", CHANNEL);
    given.followCacheSource(&source);
    Mutation archive;
    archive.setEndpoint("archiveChannel");
    archive.followCacheSource(&source);
    QTRY_COMPARE(channel.data().toObject().value("id").toString(), QStringLiteral("c1"));

    f.server.handler = [](const HttpExchange &request) {
        HttpAnswer answer = serve(request);
        answer.hold = true;
        return answer;
    };
    // Triggered without a callback; the POST is held, so the call is still out when the session
    // changes.
    archive.trigger(QVariantMap{{"orgId", "o1"}, {"channelId", "c1"}});
    QVERIFY(archive.isLoading());
    QTRY_COMPARE(f.server.heldCount(), 1);

    QSignalSpy channelData(&channel, &Query::dataChanged);
    // Switching the source moves channel and archive to the other cache, while given stays on the
    // first.
    source.setCache(&other);
    QCOMPARE(channel.cache(), &other);
    QCOMPARE(archive.cache(), &other);
    QCOMPARE(given.cache(), &f.cache);
    // The mutation's call on the old cache no longer counts, so it stops loading.
    QVERIFY(!archive.isLoading());
    QTRY_VERIFY(!channelData.isEmpty());
    // Nothing from the first cache's answers shows through the new one.
    QVERIFY(channel.data().isUndefined());
    QVERIFY(channel.isLoading()); // asking the new session's cache
    QCOMPARE(given.data().toObject().value("id").toString(), QStringLiteral("c1"));

    QSignalSpy finished(&archive, &Mutation::finished);
    f.server.handler = serve;
    // Releasing answers both the archive POST on the old cache and the new cache's getChannel.
    f.server.releaseHeld();
    QTRY_VERIFY(channel.isSuccess());
    QTRY_COMPARE(f.cache.inFlightCount(), 0); // the archive has been answered on the old cache
    // Mutation::finished is not emitted for the call that was out on the old cache, and its state
    // is neither success nor error.
    QVERIFY(finished.isEmpty());
    QVERIFY(!archive.isSuccess() && !archive.isError());

    // With no cache, the query has no data and is neither loading nor successful.
    source.setCache(nullptr);
    QCOMPARE(channel.cache(), nullptr);
    QTRY_VERIFY(!channel.data().isObject());
    QVERIFY(!channel.isLoading() && !channel.isSuccess());
}

void QueryCacheTest::pathSegmentsAreEncoded()
{
    CacheFixture f;
    // 204 with an empty body still counts as an ok result.
    f.server.handler = [](const HttpExchange &) {
        return HttpAnswer{204, {}};
    };
    bool done = false;
    f.cache.startEndpoint(
        "removeReaction",
        {{"orgId", "o1"}, {"channelId", "../x"}, {"messageId", "m?1"}, {"emoji", "👍🏽"}, {"myId", "u1"}}, false,
        this, [&](const ApiResult &r) { done = r.ok(); });
    QTRY_VERIFY(done);
    // Each path segment is percent-encoded: "../x" becomes ..%2Fx and "m?1" becomes m%3F1, and
    // each byte of the emoji's UTF-8 form is encoded.
    QCOMPARE(f.server.received.first().target,
             QByteArray("/api/v1/organizations/o1/channels/..%2Fx/messages/m%3F1/reactions/%F0%9F%91%8D%F0%9F%8F%BD"));
    QCOMPARE(f.server.received.first().method, QByteArray("DELETE"));
}

void QueryCacheTest::requestShapes_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("args");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QJsonValue>("body"); // Undefined: no body

    const QJsonValue none(QJsonValue::Undefined);
    QTest::newRow("notifications, no filter") << "listNotifications" << QJsonObject{} << QByteArray("GET")
                                              << QByteArray("/api/v1/users/me/notifications") << none;
    QTest::newRow("notifications, unread only")
        << "listNotifications" << QJsonObject{{"unreadOnly", true}} << QByteArray("GET")
        << QByteArray("/api/v1/users/me/notifications?unread_only=true") << none;
    // Strings are trimmed, and blank or empty ones are sent as null.
    QTest::newRow("profile trimmed, empty as null")
        << "updateMe" << QJsonObject{{"full_name", "  Ada  "}, {"title", "  "}, {"phone", ""}} << QByteArray("PATCH")
        << QByteArray("/api/v1/users/me")
        << QJsonValue(QJsonObject{{"full_name", "Ada"}, {"title", QJsonValue::Null}, {"phone", QJsonValue::Null}});
    QTest::newRow("invitation e-mail trimmed")
        << "createInvitation" << QJsonObject{{"orgId", "o1"}, {"email", " a@b.c "}, {"role_id", "r1"}}
        << QByteArray("POST") << QByteArray("/api/v1/organizations/o1/invitations")
        << QJsonValue(QJsonObject{{"email", "a@b.c"}, {"role_id", "r1"}});
    // An empty topic and a missing icon are left out, and member_ids defaults to an empty array.
    QTest::newRow("channel without topic or icon")
        << "createChannel" << QJsonObject{{"orgId", "o1"}, {"name", "ops"}, {"type", "public"}, {"topic", ""}}
        << QByteArray("POST") << QByteArray("/api/v1/organizations/o1/channels")
        << QJsonValue(QJsonObject{{"name", "ops"}, {"type", "public"}, {"member_ids", QJsonArray{}}});
    QTest::newRow("edit trimmed")
        << "editMessage" << QJsonObject{{"orgId", "o1"}, {"channelId", "c1"}, {"messageId", "m1"}, {"body", " hi \n"}}
        << QByteArray("PATCH") << QByteArray("/api/v1/organizations/o1/channels/c1/messages/m1")
        << QJsonValue(QJsonObject{{"body", "hi"}});
    // An empty beforeId is left out, and the colons in the before cursor are percent-encoded in
    // the query.
    QTest::newRow("older page")
        << "listMessages"
        << QJsonObject{{"orgId", "o1"},
                       {"channelId", "c1"},
                       {"before", "2026-01-01T00:00:00.000Z"},
                       {"beforeId", ""},
                       {"limit", 50}}
        << QByteArray("GET")
        << QByteArray("/api/v1/organizations/o1/channels/c1/messages?before=2026-01-01T00%3A00%3A00.000Z&limit=50")
        << none;
    // Empty args clear the status by sending both fields as null.
    QTest::newRow("status cleared") << "setMyPresenceStatus" << QJsonObject{} << QByteArray("PUT")
                                    << QByteArray("/api/v1/users/me/presence-status")
                                    << QJsonValue(
                                           QJsonObject{{"emoji", QJsonValue::Null}, {"status_text", QJsonValue::Null}});
    // This DELETE carries a JSON body naming the endpoint to remove.
    QTest::newRow("push unsubscribe has a body")
        << "unsubscribePush" << QJsonObject{{"endpoint", "https://push/x"}} << QByteArray("DELETE")
        << QByteArray("/api/v1/users/me/push-subscriptions") << QJsonValue(QJsonObject{{"endpoint", "https://push/x"}});
    QTest::newRow("attachment delete")
        << "deleteAttachment"
        << QJsonObject{{"orgId", "o1"}, {"channelId", "c1"}, {"messageId", "m1"}, {"attachmentId", "a/1"}}
        << QByteArray("DELETE") << QByteArray("/api/v1/organizations/o1/channels/c1/messages/m1/attachments/a%2F1")
        << none;
}

void QueryCacheTest::requestShapes()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, args);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QJsonValue, body);
    CacheFixture f;
    f.server.handler = [](const HttpExchange &request) {
        // GET answers "[]" and every other method "{}", so list and record endpoints both parse
        // and the callback runs.
        return HttpAnswer{200, request.method == "GET" ? QByteArray("[]") : QByteArray("{}")};
    };
    bool done = false;
    f.cache.startEndpoint(endpoint, args, false, this, [&](const ApiResult &) { done = true; });
    QTRY_VERIFY(done);
    const HttpExchange &seen = f.server.received.first();
    QCOMPARE(seen.method, method);
    QCOMPARE(seen.target, target);
    // An undefined expected body means no request body bytes at all.
    if (body.isUndefined())
        QVERIFY(seen.body.isEmpty());
    else
        QCOMPARE(QJsonDocument::fromJson(seen.body).object(), body.toObject());
}

void QueryCacheTest::starPatchesOnlyMyOwnChannelList()
{
    CacheFixture f;
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isSuccess());
    f.server.handler = [](const HttpExchange &request) {
        // Only PATCH fails with 500, and it is held so the optimistic state can be checked before
        // the failure lands.
        HttpAnswer answer = request.method == "PATCH" ? HttpAnswer{500, "{}"} : serve(request);
        answer.hold = request.method == "PATCH";
        return answer;
    };
    const auto starred = [&] {
        return channels.data().toArray().at(0).toObject().value("is_starred").toBool();
    };
    bool done = false;
    // A member update for another user is not applied to my channel list, even when its request is
    // out.
    f.cache.startEndpoint("updateChannelMember",
                          {{"orgId", "o1"}, {"channelId", "c1"}, {"userId", "someone"}, {"role", "admin"}}, false, this,
                          [&](const ApiResult &) { done = true; });
    QVERIFY(!starred());
    QTRY_COMPARE(f.server.heldCount(), 1);
    f.server.releaseHeld();
    QTRY_VERIFY(done);

    done = false;
    // A star change for u1, the fixture's current user, patches the list at once and is undone
    // when the 500 arrives.
    f.cache.startEndpoint("updateChannelMember",
                          {{"orgId", "o1"}, {"channelId", "c1"}, {"userId", "u1"}, {"is_starred", true}}, false, this,
                          [&](const ApiResult &) { done = true; });
    QVERIFY(starred()); // at once
    QTRY_COMPARE(f.server.heldCount(), 1);
    f.server.releaseHeld();
    QTRY_VERIFY(done);
    QVERIFY(!starred()); // undone after the failure
}

void QueryCacheTest::malformedReplyIsParsingError()
{
    CacheFixture f;
    f.server.handler = [](const HttpExchange &) {
        // A 200 whose body is an object where the channel list expects an array is a
        // PARSING_ERROR, and the query holds no data.
        return HttpAnswer{200, R"({"not":"a list"})"};
    };
    Query channels(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(channels.isError());
    QCOMPARE(channels.error().value("status").toString(), QStringLiteral("PARSING_ERROR"));
    QVERIFY(channels.data().isUndefined());
}

// The moment at which the first slot drops the entry: when the first answer arrives, when a
// refetch starts, or when an upsert is stored.
enum class DropWhen { Answered, Refetching, Upserted };
// Needed so QTest can hold the enum as a data column and QFETCH can read it back.
Q_DECLARE_METATYPE(DropWhen)

void QueryCacheTest::slotMayDropTheEntry_data()
{
    QTest::addColumn<DropWhen>("when");
    QTest::newRow("answer arrives") << DropWhen::Answered;
    QTest::newRow("refetch starts") << DropWhen::Refetching;
    QTest::newRow("upsert stored") << DropWhen::Upserted;
}

// A view that lets go of its subscription when it hears of a change, while the network returns
// or the lifetime runs out: the cache must not touch the dropped entry afterwards.
void QueryCacheTest::slotMayDropTheEntry()
{
    QFETCH(DropWhen, when);
    CacheFixture f;
    const QString key = f.cache.queryKey("listMyChannels", ORG);
    int subscription = 0;
    // For the refetch case, the entry needs an answered subscription before the invalidation
    // starts a refetch.
    if (when == DropWhen::Refetching) {
        subscription = f.cache.subscribe("listMyChannels", QJsonObject{{"orgId", "o1"}});
        QTRY_COMPARE(f.cache.readEntry(key).status, QueryStatus::Fulfilled);
    }
    // Decides from the entry's current state whether this emission is the chosen moment to drop
    // it.
    const auto dropsNow = [&] {
        const QueryEntryView view = f.cache.readEntry(key);
        switch (when) {
        case DropWhen::Answered:
            return view.status == QueryStatus::Fulfilled;
        case DropWhen::Refetching:
            return view.isFetching;
        case DropWhen::Upserted:
            return view.hasData();
        }
        return false;
    };
    QObject receiver;
    bool dropped = false;
    QStringList heardAfter;
    // Drops the entry from inside the emission: it unsubscribes when subscribed, then collects for
    // Answered or runs refetchOnNetworkReturn otherwise, which drops unsubscribed entries. For
    // Upserted there is no subscription at all.
    connect(&f.cache, &QueryCache::entryChanged, &receiver, [&](const QString &changed) {
        if (dropped || changed != key || !dropsNow())
            return;
        dropped = true;
        if (subscription)
            f.cache.unsubscribe(subscription);
        if (when == DropWhen::Answered)
            f.cache.collectUnsubscribedEntries();
        else
            f.cache.refetchOnNetworkReturn();
        QVERIFY(!f.cache.hasEntry(key));
    });
    // A later slot of the same emission still gets the key it was sent.
    connect(&f.cache, &QueryCache::entryChanged, &receiver, [&](const QString &changed) {
        if (dropped)
            heardAfter.append(changed);
    });

    // Each case starts the event its drop moment waits for: a first subscription, a tag
    // invalidation, or an upsert with no subscriber.
    switch (when) {
    case DropWhen::Answered:
        subscription = f.cache.subscribe("listMyChannels", QJsonObject{{"orgId", "o1"}});
        break;
    case DropWhen::Refetching:
        f.cache.invalidateTags({{"Channel", "LIST"}});
        break;
    case DropWhen::Upserted:
        f.cache.upsertQueryResult("listMyChannels", ORG, QJsonArray{});
        break;
    }
    QTRY_VERIFY(dropped);
    QVERIFY(!f.cache.hasEntry(key));
    // The second slot heard the same emission after the drop, and every key it got is the original
    // one.
    QVERIFY(!heardAfter.isEmpty());
    for (const QString &heard : std::as_const(heardAfter))
        QCOMPARE(heard, key);
    // The request that was under way still ends, and the cache serves the key afresh.
    QTRY_COMPARE(f.cache.inFlightCount(), 0);
    // A fresh query finds no entry and fetches the key again.
    Query again(&f.cache, "listMyChannels", ORG);
    QTRY_VERIFY(again.isSuccess());
    QVERIFY(f.cache.hasEntry(key));
}

QTEST_GUILESS_MAIN(QueryCacheTest)
#include "tst_query_cache.moc"
