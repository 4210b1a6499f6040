// libFuzzer target: arbitrary bytes as an HTTP request reaching the reference server, taken apart
// the way its front end and handlers read one: the request target (line 1), the Content-Type
// (line 2) and Cookie (line 3) headers, and the body (the rest). Nothing may crash, a log line never
// shows a secret query value, a field reader never returns what it refuses, and a route only
// matches with every placeholder filled.

#include "ApiError.h"
#include "ApiRequest.h"
#include "FuzzRequire.h"
#include "JsonFields.h"
#include "MultipartForm.h"
#include "PathPattern.h"

#include <QUrl>

#include <array>
#include <cstddef>
#include <cstdint>

using namespace vantu::server;

namespace {

// Query keys whose non-empty values must show only as "***" in the redacted target.
const std::array<QLatin1StringView, 4> SECRET_KEYS{QLatin1StringView("token"), QLatin1StringView("code"),
                                                   QLatin1StringView("code_verifier"),
                                                   QLatin1StringView("refresh_token")};

// Route shapes tried against every input; /oauth/token has no placeholder, so a match there must
// fill none.
const std::array<QLatin1StringView, 5> PATTERNS{
    QLatin1StringView("/api/v1/organizations/{orgId}/channels"),
    QLatin1StringView("/api/v1/organizations/{orgId}/channels/{channelId}/messages/{messageId}"),
    QLatin1StringView("/api/v1/organizations/{orgId}/chat/ws"),
    QLatin1StringView("/api/v1/files/{fileId}"),
    QLatin1StringView("/oauth/token"),
};

// Splits the input at its first three line feeds; missing lines are empty.
std::array<QByteArray, 4> pieces(const QByteArray &input)
{
    // For example, "a\nb" gives "a", "b", then two empty pieces, while "a\nb\nc\nd\ne" leaves
    // "d\ne" as the body, keeping its later line feeds.
    std::array<QByteArray, 4> out;
    qsizetype from = 0;
    for (size_t i = 0; i < 3; ++i) {
        const qsizetype end = input.indexOf('\n', from);
        if (end < 0) {
            out[i] = input.mid(from);
            return out;
        }
        out[i] = input.mid(from, end - from);
        from = end + 1;
    }
    out[3] = input.mid(from);
    return out;
}

ApiRequest requestOf(const QByteArray &target, const QByteArray &contentType, const QByteArray &cookie,
                     const QByteArray &body)
{
    // Only the first '?' splits the path from the query. Both parts are set in tolerant mode, so a
    // stray percent sign is corrected rather than rejected.
    const qsizetype mark = target.indexOf('?');
    QUrl url;
    url.setPath(QString::fromUtf8(mark < 0 ? target : target.left(mark)), QUrl::TolerantMode);
    if (mark >= 0)
        url.setQuery(QString::fromUtf8(target.mid(mark + 1)), QUrl::TolerantMode);

    ApiRequest request;
    // The method is always POST; the path is read back fully encoded, and the segments are split
    // from that encoded form.
    request.method = "POST";
    request.path = url.path(QUrl::FullyEncoded);
    request.segments = PathPattern::splitPath(request.path);
    request.query = QUrlQuery(url);
    // Headers are stored under their usual capitalisation, so the lookup that follows also tests
    // that names match without regard to case.
    request.headers = {{"Content-Type", contentType}, {"Cookie", cookie}};
    request.body = body;
    return request;
}

void checkRedaction(const ApiRequest &request)
{
    // The redacted target is built even for an empty query, so that case is exercised for crashes
    // too.
    const QString shown = request.redactedTarget();
    if (request.query.isEmpty())
        return;
    require(shown.startsWith(request.path + u'?'));
    const QUrlQuery shownQuery(shown.mid(request.path.size() + 1));
    // For each secret key with a non-empty value, every value the shown query gives for that key
    // must be the mask; empty values are not checked.
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        const bool secret = std::any_of(SECRET_KEYS.begin(), SECRET_KEYS.end(),
                                        [&key = key](QLatin1StringView name) { return key == name; });
        if (!secret || value.isEmpty())
            continue;
        for (const QString &seen : shownQuery.allQueryItemValues(key, QUrl::FullyDecoded))
            require(seen == QLatin1StringView("***"));
    }
}

void checkFields(const QJsonObject &body)
{
    // Each reader gets its own try, so one refusal does not skip the others. Every refusal must
    // carry 422, and every accepted value must meet the reader's length, trimming and uniqueness
    // rules.
    try {
        const QString name = fields::requiredText(body, "name", 80);
        require(!name.isEmpty() && name.size() <= 80 && name == name.trimmed());
    } catch (const ApiError &error) {
        require(error.status == 422);
    }
    try {
        if (const auto topic = fields::optionalText(body, "topic", 250))
            require(topic->size() <= 250 && *topic == topic->trimmed());
    } catch (const ApiError &error) {
        require(error.status == 422);
    }
    try {
        (void)fields::optionalBool(body, "is_private");
    } catch (const ApiError &error) {
        require(error.status == 422);
    }
    try {
        QStringList ids = fields::textList(body, "member_ids", 50);
        // removeDuplicates returns how many it removed, so zero means the list had no repeats.
        require(ids.size() <= 50 && ids.removeDuplicates() == 0 && !ids.contains(QString()));
    } catch (const ApiError &error) {
        require(error.status == 422);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [target, contentType, cookie, body] =
        pieces(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    const ApiRequest request = requestOf(target, contentType, cookie, body);

    require(request.header("content-type") == contentType);
    (void)request.cookie(QStringLiteral("refresh_token"));
    (void)request.queryValue(QStringLiteral("token"));
    checkRedaction(request);

    // An error reaching this handler comes from jsonObject itself, because checkFields catches its
    // readers' refusals.
    try {
        checkFields(request.jsonObject());
    } catch (const ApiError &error) {
        require(error.status == 400 || error.status == 422);
    }
    (void)request.formFields().queryItems(QUrl::FullyDecoded);

    // A file part found in a form must carry the name it was looked up by and can hold no more
    // bytes than the whole body.
    if (const auto form = MultipartForm::parse(contentType, body)) {
        if (const MultipartForm::Part *file = form->part(QStringLiteral("file"))) {
            require(file->name == QLatin1StringView("file"));
            require(file->data.size() <= body.size());
        }
    }

    for (const QLatin1StringView pattern : PATTERNS) {
        QHash<QString, QString> params;
        // A match must fill every placeholder with a non-empty value. For example, the message
        // route has three braces, so orgId, channelId and messageId must all be set.
        if (PathPattern(pattern).match(request.segments, &params)) {
            require(params.size() == qsizetype(pattern.count(u'{')));
            for (const QString &value : std::as_const(params))
                require(!value.isEmpty());
        }
    }
    return 0;
}
