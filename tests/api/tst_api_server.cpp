/*
 * Drives the chat endpoints of the query cache and the request layer against a started test
 * server. Each test builds a Client, which signs in through the e-mail code flow and then runs
 * named endpoints through the cache, spinning the event loop until each callback arrives. The
 * first test walks through organisations, paged history, edits, reactions, pins and an attachment,
 * checking that each change shows up in the cached message list. The second test fires requests on
 * both sides of an access-token expiry and counts the token refreshes.
 */
#include "ApiClient.h"
#include "ApiTestEnvironment.h"
#include "ServerFixture.h"

#include "api/AttachmentUpload.h"
#include "api/AuthEndpointsBuilder.h"
#include "api/ChatEndpoints.h"
#include "api/NetworkStatus.h"
#include "api/OrganisationRules.h"
#include "api/Query.h"
#include "api/QueryCache.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using namespace vantu::api;
using vantu::testing::ServerFixture;

namespace {

// A signed-in client against one server: request layer, query cache with the catalogue.
struct Client
{
    ApiTestEnvironment env;
    NetworkStatus network{false};
    // The cache sends its requests through env.requests, so the tokens that signIn stores serve
    // every endpoint this Client runs.
    QueryCache cache{env.requests, nullptr, &network};
    QString myId;

    explicit Client(const QString &baseUrl)
        : env(baseUrl)
    {
        // The lambda reads myId each time it is called, so the endpoints see the id that signIn
        // fills in later.
        addChatEndpoints(cache, [this] { return myId; });
    }

    ApiResult run(const QString &endpoint, const QJsonObject &args = {}, bool force = false)
    {
        std::optional<ApiResult> result;
        cache.startEndpoint(endpoint, args, force, nullptr, [&](const ApiResult &r) { result = r; });
        // Spins the event loop for up to 15 s; if no callback arrives, a Timeout failure is
        // returned so callers see ok() false.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
            return ApiResult::failure(ApiError{ApiError::Kind::Timeout, 0, {}, QStringLiteral("test wait")});
        return *result;
    }

    ApiResult request(const RequestDescription &description)
    {
        std::optional<ApiResult> result;
        env.requests.apiRequest(description, nullptr, [&](const ApiResult &r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 15000);
        // A request that never answers yields a failure with a default error.
        return result.value_or(ApiResult::failure({}));
    }

    // E-mail code sign-in through the development mailbox, then getMe forced.
    bool signIn(const QString &email)
    {
        const vantu::session::AuthEndpoints auth = makeAuthEndpoints(cache);
        std::optional<vantu::session::CallResult> sent, verified, me;
        auth.sendLoginOtp(email, [&](const vantu::session::CallResult &r) { sent = r; });
        if (!QTest::qWaitFor([&] { return sent.has_value(); }, 15000) || !sent->ok)
            return false;
        // The code is read back from the development mailbox through a separate ApiClient on the
        // same base URL.
        const QString code = vantu::testing::ApiClient(env.requests.baseUrl()).latestCode(email);
        auth.verifyLoginOtp(email, code, [&](const vantu::session::CallResult &r) { verified = r; });
        if (!QTest::qWaitFor([&] { return verified.has_value(); }, 15000) || !verified->ok)
            return false;
        const QJsonObject tokens = verified->data.toObject();
        // The verified tokens are stored before the forced getMe, and sign-in counts as successful
        // only when the returned email matches.
        env.tokens.storeTokens(tokens.value("access_token").toString(), tokens.value("refresh_token").toString());
        auth.getMeForced([&](const vantu::session::CallResult &r) { me = r; });
        if (!QTest::qWaitFor([&] { return me.has_value(); }, 15000) || !me->ok)
            return false;
        myId = me->data.toObject().value("id").toString();
        return me->data.toObject().value("email").toString() == email;
    }
};

QJsonObject itemWithId(const QJsonValue &list, const QString &id)
{
    // Returns the first entry in the list's items array whose id matches, or an empty object when
    // none does.
    for (const QJsonValue &item : list.toObject().value("items").toArray())
        if (item.toObject().value("id").toString() == id)
            return item.toObject();
    return {};
}

} // namespace

class ApiServerTest : public QObject
{
    Q_OBJECT

private slots:
    void signInAndWorkInAChannel();
    void concurrentRequestsAcrossTokenExpiry();
};

void ApiServerTest::signInAndWorkInAChannel()
{
    ServerFixture server;
    QVERIFY2(server.start(), "the server did not start");
    const QString baseUrl = server.baseUrl();
    Client client(baseUrl);
    QVERIFY(client.signIn(QStringLiteral("ada@example.com")));

    // Organisations and channels.
    const ApiResult created =
        client.run("createOrganization", {{"name", "Acme Inc."}, {"slug", organisationSlug("Acme Inc.")}});
    QVERIFY2(created.ok(), qPrintable(created.error ? created.error->statusText() : QString()));
    const QString orgId = created.data.toObject().value("id").toString();
    const ApiResult orgs = client.run("listOrganizations");
    QVERIFY(orgs.ok());
    // The slug comes from organisationSlug("Acme Inc."), and the listing must report it as
    // acme-inc.
    QCOMPARE(orgs.data.toArray().first().toObject().value("slug").toString(), QStringLiteral("acme-inc"));
    const ApiResult channels = client.run("listMyChannels", {{"orgId", orgId}});
    QVERIFY(channels.ok());
    QVERIFY(!channels.data.toArray().isEmpty());
    // The test takes the first channel of the new organisation, so it requires that at least one
    // channel exists right after creation.
    const QString channelId = channels.data.toArray().first().toObject().value("id").toString();
    const QJsonObject channel{{"orgId", orgId}, {"channelId", channelId}};

    // Sixty messages, then history paged back to its start.
    for (int i = 0; i < 60; ++i) {
        const ApiResult sent = client.run("sendMessage", QJsonObject{{"orgId", orgId},
                                                                     {"channelId", channelId},
                                                                     {"body", QStringLiteral("message %1").arg(i)},
                                                                     {"client_msg_id", QStringLiteral("k%1").arg(i)}});
        QVERIFY(sent.ok());
    }
    // The first page asks for MESSAGE_PAGE_SIZE items; after 60 messages it must come back full
    // and not yet at the start.
    QJsonObject firstPage = channel;
    firstPage.insert("limit", MESSAGE_PAGE_SIZE);
    Query history(&client.cache, "listMessages", firstPage);
    QTRY_VERIFY_WITH_TIMEOUT(history.isSuccess(), 15000);
    QJsonObject list = history.data().toObject();
    QCOMPARE(list.value("items").toArray().size(), MESSAGE_PAGE_SIZE);
    QVERIFY(!list.value("hasReachedStart").toBool());
    // Each older page is requested from the oldest item held, by its created_at and id, and at
    // most five pages are tried. The entry is read back under the bare channel arguments, so the
    // test relies on older pages merging into that one list.
    for (int page = 0; page < 5 && !list.value("hasReachedStart").toBool(); ++page) {
        const QJsonObject oldest = list.value("items").toArray().last().toObject();
        QJsonObject older = firstPage;
        older.insert("before", oldest.value("created_at"));
        older.insert("beforeId", oldest.value("id"));
        QVERIFY(client.run("listMessages", older).ok());
        list = client.cache.readQueryEntry("listMessages", channel).data.toObject();
    }
    QVERIFY(list.value("hasReachedStart").toBool());
    QSet<QString> ids;
    for (const QJsonValue &item : list.value("items").toArray())
        ids.insert(item.toObject().value("id").toString());
    // At least the 60 sent messages must be present, and equal sizes mean that no message appears
    // twice after merging.
    QVERIFY(ids.size() >= 60);
    QCOMPARE(ids.size(), list.value("items").toArray().size());

    // Send, edit, react, pin: each lands in the cached list.
    const ApiResult sent = client.run(
        "sendMessage",
        QJsonObject{{"orgId", orgId}, {"channelId", channelId}, {"body", "hello"}, {"client_msg_id", "k-hello"}});
    QVERIFY(sent.ok());
    const QString messageId = sent.data.toObject().value("id").toString();
    // The newly sent message must be the first item of the cached list.
    QCOMPARE(client.cache.readQueryEntry("listMessages", channel)
                 .data.toObject()
                 .value("items")
                 .toArray()
                 .first()
                 .toObject()
                 .value("id")
                 .toString(),
             messageId);
    QJsonObject target = channel;
    target.insert("messageId", messageId);
    QJsonObject edit = target;
    edit.insert("body", "  hello, edited  ");
    QVERIFY(client.run("editMessage", edit).ok());
    // history is a live Query on the same entry, so the edit must appear there with its
    // surrounding spaces trimmed.
    QCOMPARE(itemWithId(history.data(), messageId).value("body").toString(), QStringLiteral("hello, edited"));

    QJsonObject react = target;
    react.insert("emoji", "👍");
    react.insert("myId", client.myId);
    QVERIFY(client.run("addReaction", react).ok());
    // Adding the reaction must give exactly one reaction flagged as the caller's; removing it must
    // empty the list again.
    const QJsonArray reactions = itemWithId(history.data(), messageId).value("reactions").toArray();
    QCOMPARE(reactions.size(), 1);
    QVERIFY(reactions.first().toObject().value("reacted_by_me").toBool());
    QVERIFY(client.run("removeReaction", react).ok());
    QVERIFY(itemWithId(history.data(), messageId).value("reactions").toArray().isEmpty());

    QVERIFY(client.run("pinMessage", target).ok());
    QVERIFY(itemWithId(history.data(), messageId).value("is_pinned").toBool());
    const ApiResult pinned = client.run("listPinnedMessages", channel);
    QVERIFY(pinned.ok());
    QCOMPARE(pinned.data.toArray().first().toObject().value("id").toString(), messageId);

    // Upload with progress, then delete the attachment and the message.
    QList<double> progress;
    std::optional<AttachmentUpload::Outcome> uploaded;
    // A 300000-byte text file is uploaded while progress fractions are collected; the last
    // fraction reported must be exactly 1.0.
    uploadAttachmentWithProgress(
        client.env.requests, orgId, channelId, messageId,
        UploadFile{"notes.txt", "text/plain", QByteArray(300000, 'n'), {}}, [&](double f) { progress.append(f); },
        [&](const AttachmentUpload::Outcome &o) { uploaded = o; }, this);
    QTRY_VERIFY_WITH_TIMEOUT(uploaded.has_value(), 15000);
    QVERIFY2(uploaded->ok, qPrintable(uploaded->failure));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    QJsonObject attachment = target;
    attachment.insert("attachmentId", uploaded->attachment.value("id"));
    QVERIFY(client.run("deleteAttachment", attachment).ok());

    QVERIFY(client.run("deleteMessage", target).ok());
    // The final check bypasses the cache with a plain request, so the deleted message is looked
    // for in the server's own answer.
    RequestDescription fresh(QStringLiteral("/organizations/%1/channels/%2/messages").arg(orgId, channelId));
    const ApiResult after = client.request(fresh);
    QVERIFY(after.ok());
    for (const QJsonValue &item : after.data.toArray())
        QVERIFY(item.toObject().value("id").toString() != messageId);
}

void ApiServerTest::concurrentRequestsAcrossTokenExpiry()
{
    ServerFixture server;
    QVERIFY2(server.start({QStringLiteral("--access-ttl"), QStringLiteral("2")}), "the server did not start");
    const QString baseUrl = server.baseUrl();
    Client client(baseUrl);
    QVERIFY(client.signIn(QStringLiteral("grace@example.com")));

    int answered = 0;
    int failed = 0;
    // fire queues count requests for /users/me without waiting; each answer increments answered
    // and, when it is not ok, failed.
    const auto fire = [&](int count) {
        for (int i = 0; i < count; ++i) {
            client.env.requests.apiRequest(QStringLiteral("/users/me"), this, [&](const ApiResult &r) {
                ++answered;
                failed += !r.ok();
            });
        }
    };
    fire(25);
    // The server's clock moves past the token's lifetime while those are out.
    ApiTestEnvironment sideEnv(baseUrl);
    bool advanced = false;
    sideEnv.requests.rawRequest(
        RequestDescription(QStringLiteral("POST"), QStringLiteral("/dev/clock/advance"), QJsonObject{{"seconds", 3}}),
        this, [&](const ApiResult &r) {
            advanced = r.ok();
            // The second batch of 25 is sent only after the clock has moved, while the first batch
            // may still be in flight.
            fire(25);
        });
    QTRY_VERIFY_WITH_TIMEOUT(advanced, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(answered, 50, 30000);
    QCOMPARE(failed, 0);
    // All 50 answers must succeed while only one refresh request goes out, so the concurrent
    // requests have to share that refresh.
    QCOMPARE(client.env.requests.refreshRequestsSent(), 1);
}

QTEST_GUILESS_MAIN(ApiServerTest)
#include "tst_api_server.moc"
