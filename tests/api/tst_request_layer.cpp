/*
 * Tests the request layer, the attachment upload and the URL helpers against a local HTTP fixture.
 * Each network test builds an HttpFixture, points an ApiTestEnvironment at its base URL and sets a
 * handler that answers every exchange. It then issues a request whose callback stores the result
 * and waits with the QTRY macros, because results only arrive through the event loop. The fixture
 * records each exchange it receives, so tests can count requests per method and path and inspect
 * targets, headers and bodies. Table-driven cases pair a `_data` function with the test of the
 * same name.
 */
#include "ApiTestEnvironment.h"
#include "HttpFixture.h"

#include "api/AttachmentUpload.h"
#include "api/MediaUrls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace vantu::api;
using namespace vantu::testing;

namespace {

// Serialises an object compactly for use as a canned answer body.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray bearerOf(const HttpExchange &exchange)
{
    // Header names are looked up in lowercase here, as every header check in this file does; an
    // absent header yields an empty array.
    return exchange.headers.value("authorization");
}

// Counts the messages logged in one category while it lives, passing them on.
class LogCounter
{
public:
    // The handler Qt accepts is a plain function pointer with no context, so the category, the
    // count and the previous handler live in static members. Only one LogCounter can be active at
    // a time, because a second one would overwrite them.
    explicit LogCounter(const char *category)
    {
        s_category = category;
        s_count = 0;
        // The previous handler is kept so the destructor can restore it and each message can still
        // be passed on.
        s_previous = qInstallMessageHandler(&LogCounter::handle);
    }
    ~LogCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Counts a message only when its category matches by string content and its type compares
        // at or above QtWarningMsg, so debug output in the category is ignored.
        if (context.category && qstrcmp(context.category, s_category) == 0 && type >= QtWarningMsg)
            ++s_count;
        s_previous(type, context, text);
    }
    static inline const char *s_category = nullptr;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

// Test cases for the request layer. Each slot builds its own fixture and environment, so no state
// carries between cases.
class RequestLayerTest : public QObject
{
    Q_OBJECT

private slots:
    void concurrentUnauthorisedRequestsShareOneRefresh();
    void refreshWithoutRotatedTokenKeepsStoredOne();
    void missingRefreshTokenClearsTokensAndReturns401();
    void failedRefreshClearsTokens();
    void replyDecoding_data();
    void replyDecoding();
    void transportFailureIsFetchError();
    void pathWithEmptyIdIsRefused_data();
    void pathWithEmptyIdIsRefused();
    void queryStringFromParams();
    void cleanParams_data();
    void cleanParams();
    void errorText_data();
    void errorText();
    void attachmentUrl_data();
    void attachmentUrl();
    void mediaUrl_data();
    void mediaUrl();
    void uploadReportsProgressAndRecord();
    void uploadFailureTexts_data();
    void uploadFailureTexts();
    void uploadCancel();
};

// Both requests start with the stale token "old". Each gets a 401, yet only one refresh POST is
// sent, carrying refresh token "r1". Both originals are then retried with "Bearer new", which
// gives two GETs per path: the first attempt plus the retry.
void RequestLayerTest::concurrentUnauthorisedRequestsShareOneRefresh()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    env.tokens.storeTokens(QStringLiteral("old"), QStringLiteral("r1"));
    server.handler = [](const HttpExchange &request) {
        if (request.path() == "/api/v1/auth/refresh")
            return HttpAnswer{200, json({{"access_token", "new"}, {"refresh_token", "r2"}})};
        if (bearerOf(request) == "Bearer new")
            return HttpAnswer{200, json({{"path", QString::fromLatin1(request.path())}})};
        // Both first answers are held so the two 401s arrive together.
        return HttpAnswer{401, json({{"detail", "expired"}}), true};
    };
    QList<ApiResult> results;
    env.requests.apiRequest(QStringLiteral("/a"), this, [&](const ApiResult &r) { results.append(r); });
    env.requests.apiRequest(QStringLiteral("/b"), this, [&](const ApiResult &r) { results.append(r); });
    // Waiting until both answers are held guarantees both requests left with the old token.
    // Otherwise the second could be sent after the refresh and never see a 401.
    QTRY_COMPARE(server.heldCount(), 2);
    server.releaseHeld();
    QTRY_COMPARE(results.size(), 2);
    for (const ApiResult &result : results)
        QVERIFY(result.ok());
    QCOMPARE(server.countOf("POST", "/api/v1/auth/refresh"), 1);
    QCOMPARE(server.countOf("GET", "/api/v1/a"), 2);
    QCOMPARE(server.countOf("GET", "/api/v1/b"), 2);
    QCOMPARE(env.tokens.accessToken(), QStringLiteral("new"));
    QCOMPARE(env.tokens.refreshToken(), QStringLiteral("r2"));
    // The dereference at the next line relies on the count check above, which proved exactly one
    // refresh exchange exists.
    const auto refresh = std::find_if(server.received.begin(), server.received.end(),
                                      [](const HttpExchange &e) { return e.path() == "/api/v1/auth/refresh"; });
    QCOMPARE(QJsonDocument::fromJson(refresh->body).object().value("refresh_token").toString(), QStringLiteral("r1"));
}

// The refresh answer carries only an access token. The stored refresh token must survive, and the
// new access token must also be written under the "auth_token" secret key.
void RequestLayerTest::refreshWithoutRotatedTokenKeepsStoredOne()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    env.tokens.storeTokens(QStringLiteral("old"), QStringLiteral("keep-me"));
    server.handler = [](const HttpExchange &request) {
        if (request.path() == "/api/v1/auth/refresh")
            return HttpAnswer{200, json({{"access_token", "new"}})};
        // The retry carries "Bearer new" and gets the array `[1]`. Every other non-refresh request
        // gets a 401.
        return bearerOf(request) == "Bearer new" ? HttpAnswer{200, "[1]"} : HttpAnswer{401, "{}"};
    };
    std::optional<ApiResult> result;
    env.requests.apiRequest(QStringLiteral("/x"), this, [&](const ApiResult &r) { result = r; });
    QTRY_VERIFY(result);
    QVERIFY(result->ok());
    QCOMPARE(result->data, QJsonValue(QJsonArray{1}));
    QCOMPARE(env.tokens.refreshToken(), QStringLiteral("keep-me"));
    QCOMPARE(env.secrets->value("auth_token"), QStringLiteral("new"));
}

// Only access-token keys are seeded, with no refresh token. The layer must not attempt a refresh
// and passes the server's 401 body through, and all three token keys end up removed.
void RequestLayerTest::missingRefreshTokenClearsTokensAndReturns401()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    env.secrets->setValue(QStringLiteral("access_token"), QStringLiteral("old"));
    env.secrets->setValue(QStringLiteral("auth_token"), QStringLiteral("old"));
    server.handler = [](const HttpExchange &) {
        return HttpAnswer{401, json({{"detail", "expired"}})};
    };
    std::optional<ApiResult> result;
    env.requests.apiRequest(QStringLiteral("/x"), this, [&](const ApiResult &r) { result = r; });
    QTRY_VERIFY(result);
    QVERIFY(result->isHttpStatus(401));
    QCOMPARE(result->error->data.toObject().value("detail").toString(), QStringLiteral("expired"));
    QCOMPARE(server.countOf("POST", "/api/v1/auth/refresh"), 0);
    for (const char *key : {"access_token", "auth_token", "refresh_token"})
        QVERIFY(!env.secrets->contains(QLatin1String(key)));
}

// The handler answers every path, including the refresh, with 401. So one refresh is tried, the
// original GET is not retried, and both tokens are cleared.
void RequestLayerTest::failedRefreshClearsTokens()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    env.tokens.storeTokens(QStringLiteral("old"), QStringLiteral("stale"));
    server.handler = [](const HttpExchange &) {
        return HttpAnswer{401, "{}"};
    };
    std::optional<ApiResult> result;
    env.requests.apiRequest(QStringLiteral("/x"), this, [&](const ApiResult &r) { result = r; });
    QTRY_VERIFY(result);
    QVERIFY(result->isHttpStatus(401));
    QCOMPARE(server.countOf("POST", "/api/v1/auth/refresh"), 1);
    QCOMPARE(server.countOf("GET", "/api/v1/x"), 1);
    QVERIFY(env.tokens.accessToken().isEmpty());
    QVERIFY(env.tokens.refreshToken().isEmpty());
}

// An empty statusText marks a success row; any other row expects a failed result with that status
// text.
void RequestLayerTest::replyDecoding_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QJsonValue>("value"); // data on success, error data otherwise

    // A 204 and an empty 200 both decode to null data rather than a parse failure.
    QTest::newRow("204") << 204 << QByteArray() << QString() << QJsonValue(QJsonValue::Null);
    QTest::newRow("empty 200") << 200 << QByteArray() << QString() << QJsonValue(QJsonValue::Null);
    QTest::newRow("object") << 200 << QByteArray(R"({"a":1})") << QString() << QJsonValue(QJsonObject{{"a", 1}});
    QTest::newRow("scalar") << 201 << QByteArray("true") << QString() << QJsonValue(true);
    // A body that is not valid JSON gives PARSING_ERROR whatever the status, with the raw text
    // kept as a string in the error data.
    QTest::newRow("malformed") << 200 << QByteArray("{oops") << QStringLiteral("PARSING_ERROR") << QJsonValue("{oops");
    QTest::newRow("malformed error") << 500 << QByteArray("<html>") << QStringLiteral("PARSING_ERROR")
                                     << QJsonValue("<html>");
    // For a well-formed error body the status text is the HTTP status as a string, and the parsed
    // body becomes the error data.
    QTest::newRow("404 body") << 404 << QByteArray(R"({"detail":"gone"})") << QStringLiteral("404")
                              << QJsonValue(QJsonObject{{"detail", "gone"}});
    QTest::newRow("422 empty") << 422 << QByteArray() << QStringLiteral("422") << QJsonValue(QJsonValue::Null);
}

void RequestLayerTest::replyDecoding()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, statusText);
    QFETCH(QJsonValue, value);
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    server.handler = [&](const HttpExchange &) {
        return HttpAnswer{status, body};
    };
    std::optional<ApiResult> result;
    env.requests.apiRequest(QStringLiteral("/x"), this, [&](const ApiResult &r) { result = r; });
    QTRY_VERIFY(result);
    if (statusText.isEmpty()) {
        QVERIFY(result->ok());
        QCOMPARE(result->data, value);
    } else {
        QVERIFY(!result->ok());
        QCOMPARE(result->error->statusText(), statusText);
        QCOMPARE(result->error->data, value);
        QCOMPARE(result->error->httpStatus, status);
    }
    // The HTTP status is recorded in the metadata for successes and failures alike.
    QCOMPARE(result->meta.httpStatus, status);
}

void RequestLayerTest::transportFailureIsFetchError()
{
    // Binds an ephemeral port and closes it at once, so the request targets a port with nothing
    // listening and fails at the transport level.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    ApiTestEnvironment env(QStringLiteral("http://127.0.0.1:%1").arg(port));
    QSignalSpy failed(&env.requests, &RequestLayer::transportFailed);
    std::optional<ApiResult> result;
    env.requests.apiRequest(QStringLiteral("/x"), this, [&](const ApiResult &r) { result = r; });
    QTRY_VERIFY(result);
    QCOMPARE(result->error->status(), QJsonValue(QStringLiteral("FETCH_ERROR")));
    QVERIFY(isNetworkError(*result));
    // A transport failure must emit transportFailed exactly once, besides yielding a FETCH_ERROR
    // result.
    QCOMPARE(failed.count(), 1);
}

void RequestLayerTest::pathWithEmptyIdIsRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("raw");
    // Covers a doubled slash mid-path, a trailing slash, a trailing slash before a query, a ".."
    // segment, and the same doubled slash through rawRequest.
    QTest::newRow("empty organisation id") << "/organizations//channels" << false;
    QTest::newRow("empty last id") << "/organizations/o1/channels/" << false;
    QTest::newRow("empty id before a query") << "/organizations/o1/channels/?limit=5" << false;
    QTest::newRow("dot segment") << "/organizations/o1/channels/.." << false;
    QTest::newRow("raw request") << "/organizations//channels" << true;
}

// Refused at once: an error result from the event loop, nothing sent, one logged programming
// error, and no change to what the network status hears.
void RequestLayerTest::pathWithEmptyIdIsRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, raw);
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    QSignalSpy failed(&env.requests, &RequestLayer::transportFailed);
    QSignalSpy answered(&env.requests, &RequestLayer::serverAnswered);
    LogCounter logged("vantu.api.requests");
    std::optional<ApiResult> result;
    const auto done = [&](const ApiResult &r) {
        result = r;
    };
    if (raw)
        env.requests.rawRequest(path, this, done);
    else
        env.requests.apiRequest(path, this, done);
    // The callback must not run synchronously inside apiRequest or rawRequest; it is delivered
    // later through the event loop.
    QVERIFY(!result); // never inside the caller
    QTRY_VERIFY(result);
    QVERIFY(!result->ok());
    QCOMPARE(result->error->statusText(), QStringLiteral("INVALID_REQUEST"));
    QVERIFY(!isNetworkError(*result));
    // Exactly one message at warning level or above must be logged in the request category for the
    // refused path.
    QCOMPARE(logged.count(), 1);
    // A valid request afterwards is sent and is the only one the server saw.
    result.reset();
    env.requests.apiRequest(QStringLiteral("/organizations/o1/channels"), this, done);
    QTRY_VERIFY(result);
    // One received exchange proves the refused request never reached the server, and the signal
    // counts show the refusal emitted neither transportFailed nor serverAnswered.
    QCOMPARE(server.received.size(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(answered.count(), 1);
    QCOMPARE(logged.count(), 1);
}

void RequestLayerTest::queryStringFromParams()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    env.tokens.storeTokens(QStringLiteral("tok"), QStringLiteral("r"));
    RequestDescription request(QStringLiteral("POST"), QStringLiteral("/m"), QJsonObject{{"body", "hi"}});
    // JSON object keys iterate in sorted order, so the query comes out as flag, limit, q. The
    // space in "a b&c" becomes '+' and the '&' becomes %26.
    request.params = QJsonObject{{"q", "a b&c"}, {"limit", 50}, {"flag", false}};
    bool done = false;
    env.requests.apiRequest(request, this, [&](const ApiResult &) { done = true; });
    QTRY_VERIFY(done);
    const HttpExchange &seen = server.received.first();
    // The layer prefixes "/api/v1" to the given path before appending the query.
    QCOMPARE(seen.target, QByteArray("/api/v1/m?flag=false&limit=50&q=a+b%26c"));
    QCOMPARE(seen.headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(seen.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(QJsonDocument::fromJson(seen.body).object(), QJsonObject({{"body", "hi"}}));

    server.received.clear();
    done = false;
    RequestDescription bare(QStringLiteral("/m"));
    // cleanParams of nullopt stays nullopt, so no '?' is appended to the target.
    bare.params = vantu::api::cleanParams(std::nullopt);
    env.requests.apiRequest(bare, this, [&](const ApiResult &) { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(server.received.first().target, QByteArray("/api/v1/m"));
}

void RequestLayerTest::cleanParams_data()
{
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<QJsonObject>("expected");
    // An empty string value is removed while the number is kept.
    QTest::newRow("undefined, empty, number")
        << QJsonObject{{"before_id", ""}, {"limit", 50}} << QJsonObject{{"limit", 50}};
    QTest::newRow("null dropped") << QJsonObject{{"before", QJsonValue::Null}, {"q", "x"}} << QJsonObject{{"q", "x"}};
    // Only empty strings and nulls are dropped: false, 0 and whitespace-only text are real values
    // and stay.
    QTest::newRow("false and 0 stay") << QJsonObject{{"unread_only", false}, {"limit", 0}}
                                      << QJsonObject{{"unread_only", false}, {"limit", 0}};
    QTest::newRow("blank text stays") << QJsonObject{{"q", " "}} << QJsonObject{{"q", " "}};
    QTest::newRow("empty") << QJsonObject{} << QJsonObject{};
}

void RequestLayerTest::cleanParams()
{
    QFETCH(QJsonObject, params);
    QFETCH(QJsonObject, expected);
    QCOMPARE(vantu::api::cleanParams(params), std::optional<QJsonObject>(expected));
    // An absent parameter object stays absent rather than becoming an empty object.
    QVERIFY(!vantu::api::cleanParams(std::nullopt).has_value());
}

void RequestLayerTest::errorText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("expected");
    const int http = int(ApiError::Kind::Http);
    // A "message" field wins over "detail"; without either, or with a non-string detail, the
    // fallback text is used.
    QTest::newRow("message first") << http << QJsonValue(QJsonObject{{"message", "M"}, {"detail", "D"}}) << "M";
    QTest::newRow("detail") << http << QJsonValue(QJsonObject{{"detail", "D"}}) << "D";
    QTest::newRow("neither") << http << QJsonValue(QJsonObject{{"error", "E"}}) << "Fallback.";
    QTest::newRow("detail not text") << http << QJsonValue(QJsonObject{{"detail", QJsonArray{1}}}) << "Fallback.";
    QTest::newRow("no body") << http << QJsonValue(QJsonValue::Null) << "Fallback.";
    // Fetch and Parsing errors always give the fallback. In the parsing row the body is only raw
    // text that merely looks like JSON with a message.
    QTest::newRow("fetch error") << int(ApiError::Kind::Fetch) << QJsonValue(QJsonValue::Null) << "Fallback.";
    QTest::newRow("parsing error") << int(ApiError::Kind::Parsing) << QJsonValue("{\"message\":\"x\"") << "Fallback.";
}

void RequestLayerTest::errorText()
{
    QFETCH(int, kind);
    QFETCH(QJsonValue, body);
    QFETCH(QString, expected);
    ApiError error;
    error.kind = ApiError::Kind(kind);
    error.httpStatus = 400;
    error.data = body;
    QCOMPARE(vantu::api::errorText(ApiResult::failure(error), QStringLiteral("Fallback.")), expected);
    // A successful result yields the fallback even when its data carries a "message" field.
    QCOMPARE(vantu::api::errorText(ApiResult::success(QJsonObject{{"message", "no"}}), QStringLiteral("F")),
             QStringLiteral("F"));
}

void RequestLayerTest::attachmentUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    // The base URL is prefixed to the path and the token is added as a "token" query item.
    QTest::newRow("token") << "/files/a.png"
                           << "t1"
                           << "https://h/files/a.png?token=t1";
    // When the path already has a query, the token is joined with '&' rather than a second '?'.
    QTest::newRow("query present") << "/files/a.png?download=1"
                                   << "t1"
                                   << "https://h/files/a.png?download=1&token=t1";
    // An empty token adds no query item at all.
    QTest::newRow("no token") << "/files/a.png"
                              << ""
                              << "https://h/files/a.png";
    // '+', '/' and '=' in the token are percent-encoded, so "a+b/c=" becomes "a%2Bb%2Fc%3D".
    QTest::newRow("token encoded") << "/f"
                                   << "a+b/c="
                                   << "https://h/f?token=a%2Bb%2Fc%3D";
}

void RequestLayerTest::attachmentUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    QCOMPARE(vantu::api::attachmentUrl(path, token, QStringLiteral("https://h")), expected);
}

void RequestLayerTest::mediaUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");
    // Both an absent path and an empty one give no URL.
    QTest::newRow("nothing") << QString() << false << QString();
    QTest::newRow("empty") << "" << true << QString();
    // Absolute http and https URLs pass through unchanged; a server-relative path gets the base
    // URL prefixed.
    QTest::newRow("absolute https") << "https://cdn/x.png" << true << "https://cdn/x.png";
    QTest::newRow("absolute http") << "http://cdn/x.png" << true << "http://cdn/x.png";
    QTest::newRow("server path") << "/media/x.png" << true << "https://h/media/x.png";
}

void RequestLayerTest::mediaUrl()
{
    QFETCH(QString, path);
    QFETCH(bool, present);
    QFETCH(QString, expected);
    const auto url =
        vantu::api::mediaUrl(present ? std::optional<QString>(path) : std::nullopt, QStringLiteral("https://h"));
    QCOMPARE(url.value_or(QString()), expected);
    // The URL is present exactly when a non-empty result is expected.
    QCOMPARE(url.has_value(), !expected.isEmpty());
}

void RequestLayerTest::uploadReportsProgressAndRecord()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    env.tokens.storeTokens(QStringLiteral("tok"), QStringLiteral("r"));
    server.handler = [](const HttpExchange &) {
        return HttpAnswer{201, json({{"id", "att1"}, {"filename", "a b.txt"}})};
    };
    // A 200000-byte body is used so that the upload reports progress.
    UploadFile file{QStringLiteral("a b.txt"), QStringLiteral("text/plain"), QByteArray(200000, 'x'), {}};
    QList<double> fractions;
    std::optional<AttachmentUpload::Outcome> outcome;
    uploadAttachmentWithProgress(
        env.requests, QStringLiteral("o1"), QStringLiteral("c/1"), QStringLiteral("m1"), file,
        [&](double f) { fractions.append(f); }, [&](const AttachmentUpload::Outcome &o) { outcome = o; }, this);
    QTRY_VERIFY(outcome);
    QVERIFY(outcome->ok);
    QCOMPARE(outcome->attachment.value("id").toString(), QStringLiteral("att1"));
    QVERIFY(!fractions.isEmpty());
    // The last progress value must be exactly 1.0, and every reported fraction must stay within 0
    // to 1.
    QCOMPARE(fractions.last(), 1.0);
    for (double f : fractions)
        QVERIFY(f >= 0.0 && f <= 1.0);
    const HttpExchange &seen = server.received.first();
    // The channel id "c/1" is percent-encoded to "c%2F1", so its slash does not add a path
    // segment.
    QCOMPARE(seen.path(), QByteArray("/api/v1/organizations/o1/channels/c%2F1/messages/m1/attachments"));
    QCOMPARE(seen.headers.value("authorization"), QByteArray("Bearer tok"));
    QVERIFY(seen.headers.value("content-type").startsWith("multipart/form-data"));
    // The multipart part is named "file" and carries the filename as given, space included, inside
    // quotes.
    QVERIFY(seen.body.contains("name=\"file\"; filename=\"a b.txt\""));
}

void RequestLayerTest::uploadFailureTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("networkError");
    QTest::addColumn<QString>("messageId");
    // A string "detail" in the error body becomes the failure text; otherwise the text is "Upload
    // failed (status)".
    QTest::newRow("detail") << 413 << QByteArray(R"({"detail":"File too large"})") << "File too large" << false << "m";
    QTest::newRow("no detail") << 500 << QByteArray(R"({"error":"x"})") << "Upload failed (500)" << false << "m";
    QTest::newRow("not json") << 502 << QByteArray("<html>") << "Upload failed (502)" << false << "m";
    // A 2xx answer whose body is not JSON is still a failure, with its own text.
    QTest::newRow("malformed success") << 200 << QByteArray("nope") << "Malformed upload response" << false << "m";
    // Refused with the transport failure's own text: still the server's answer.
    QTest::newRow("detail like a transport failure")
        << 400 << QByteArray(R"({"detail":"Upload failed"})") << "Upload failed" << false << "m";
    // Status 0: nothing listens on the port.
    QTest::newRow("server not reached") << 0 << QByteArray() << "Upload failed" << true << "m";
    // Never sent: the path would name the message list instead of one message.
    QTest::newRow("empty message id") << 201 << QByteArray("{}") << "Upload failed" << false << "";
}

void RequestLayerTest::uploadFailureTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(bool, networkError);
    QFETCH(QString, messageId);
    HttpFixture server;
    QString baseUrl = server.baseUrl();
    // With status 0 a fresh listener picks a free port and is destroyed at the end of the block.
    // The upload then targets a port with nothing listening, and the fixture's handler is never
    // reached.
    if (status == 0) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    ApiTestEnvironment env(baseUrl);
    server.handler = [&](const HttpExchange &) {
        return HttpAnswer{status, body};
    };
    std::optional<AttachmentUpload::Outcome> outcome;
    uploadAttachmentWithProgress(
        env.requests, "o", "c", messageId, UploadFile{"f.bin", {}, QByteArray("abc"), {}}, {},
        [&](const AttachmentUpload::Outcome &o) { outcome = o; }, this);
    QTRY_VERIFY(outcome);
    QVERIFY(!outcome->ok);
    QCOMPARE(outcome->failure, failure);
    QCOMPARE(outcome->networkError, networkError);
    QVERIFY(!outcome->cancelled);
    // An empty message id must be refused before sending, so the fixture records no exchange.
    if (messageId.isEmpty())
        QVERIFY(server.received.isEmpty());
}

void RequestLayerTest::uploadCancel()
{
    HttpFixture server;
    ApiTestEnvironment env(server.baseUrl());
    server.handler = [](const HttpExchange &) {
        // The third field holds the answer, keeping the upload in flight until it is cancelled.
        return HttpAnswer{201, "{}", true};
    };
    std::optional<AttachmentUpload::Outcome> outcome;
    AttachmentUpload *upload = uploadAttachmentWithProgress(
        env.requests, "o", "c", "m", UploadFile{"f", {}, QByteArray("abc"), {}}, {},
        [&](const AttachmentUpload::Outcome &o) { outcome = o; }, this);
    // Cancelling only after the fixture holds the request tests a cancel in mid-transfer. The
    // outcome must be marked cancelled, not a network error, with the text "Upload cancelled".
    QTRY_COMPARE(server.heldCount(), 1);
    upload->cancel();
    QTRY_VERIFY(outcome);
    QVERIFY(outcome->cancelled);
    QVERIFY(!outcome->networkError);
    QCOMPARE(outcome->failure, QStringLiteral("Upload cancelled"));
}

// Runs the tests under a QCoreApplication with no GUI, which is enough for the network and signal
// checks here.
QTEST_GUILESS_MAIN(RequestLayerTest)
#include "tst_request_layer.moc"
