/*
 * Registers the development endpoints, all reachable without a token: a mailbox reader for sign-in
 * codes, switches that add delays, force error statuses or drop chat sockets, a reset, and a clock
 * that can be moved forward. Input is checked before anything changes, so bad values end in a 422
 * ApiError and leave the settings as they were.
 */
#include "DevRoutes.h"

#include "ApiError.h"
#include "Clock.h"
#include "FaultSwitches.h"
#include "Mailbox.h"
#include "Router.h"
#include "ServerContext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace vantu::server {

namespace {

constexpr int MAX_DELAY_MS = 120000;

// An absent or empty key gives an empty pattern, which is valid, and delayFor reads an empty
// pattern as any path. With required set, empty text is rejected instead.
QRegularExpression patternFrom(const QJsonObject &body, const char *key, bool required)
{
    const QString text = body.value(QLatin1String(key)).toString();
    if (text.isEmpty() && required)
        throw ApiError(422, QStringLiteral("%1 is required").arg(QLatin1String(key)));
    QRegularExpression pattern(text);
    if (!pattern.isValid())
        throw ApiError(422, QStringLiteral("%1 is not a valid regular expression").arg(QLatin1String(key)));
    return pattern;
}

} // namespace

void DevRoutes::install(Router &router, ServerContext &ctx)
{
    router.add("GET", QStringLiteral("/api/v1/dev/mailbox"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        const QString email = request.queryValue(QStringLiteral("email")).trimmed();
        if (email.isEmpty())
            throw ApiError(422, QStringLiteral("email is required"));
        const QJsonArray messages = ctx.mailbox->messagesFor(email);
        // latest_code is the code field of the last message in the list, or null when the address
        // has none.
        const QJsonValue latest = messages.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                     : messages.last().toObject().value(QStringLiteral("code"));
        return HttpReply::json(
            QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("latest_code"), latest}});
    });

    router.add("POST", QStringLiteral("/api/v1/dev/faults/delay"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        // A missing or non-numeric ms reads as -1 and is rejected; 0 is allowed and turns the
        // delay off.
        const int ms = body.value(QStringLiteral("ms")).toInt(-1);
        if (ms < 0 || ms > MAX_DELAY_MS)
            throw ApiError(422, QStringLiteral("ms must be from 0 to %1").arg(MAX_DELAY_MS));
        ctx.faults->setDelay(ms, patternFrom(body, "path_pattern", false));
        return HttpReply::noContent();
    });

    router.add("POST", QStringLiteral("/api/v1/dev/faults/status"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        // A missing status reads as 0 and fails the range check.
        const int status = body.value(QStringLiteral("status")).toInt();
        if (status < 400 || status > 599)
            throw ApiError(422, QStringLiteral("status must be from 400 to 599"));
        // The method is uppercased, so "get" matches GET; when it is left out it stays empty and
        // matches any method. Rules accumulate until cleared, and the first match wins.
        ctx.faults->addStatusRule(
            FaultSwitches::StatusRule{body.value(QStringLiteral("method")).toString().toUpper().toLatin1(),
                                      patternFrom(body, "path_pattern", true), status});
        return HttpReply::noContent();
    });

    router.add("POST", QStringLiteral("/api/v1/dev/faults/drop-sockets"), RouteAccess::Public,
               [&ctx](ApiRequest &request) {
                   const QJsonObject body = request.jsonObject();
                   // refuse defaults to false, so a bare call also lifts an earlier refusal. The
                   // flag is set before the drop is signalled.
                   ctx.faults->setRefuseSockets(body.value(QStringLiteral("refuse")).toBool(false));
                   ctx.faults->dropSockets();
                   return HttpReply::noContent();
               });

    router.add("DELETE", QStringLiteral("/api/v1/dev/faults"), RouteAccess::Public, [&ctx](ApiRequest &) {
        ctx.faults->clear();
        return HttpReply::noContent();
    });

    router.add("POST", QStringLiteral("/api/v1/dev/clock/advance"), RouteAccess::Public, [&ctx](ApiRequest &request) {
        const double seconds = request.jsonObject().value(QStringLiteral("seconds")).toDouble(-1);
        if (seconds < 0)
            throw ApiError(422, QStringLiteral("seconds must be zero or more"));
        // The value is truncated to whole milliseconds: 1.5 s moves the clock 1500 ms, and 0.0004
        // s moves it 0.
        ctx.clock->advance(qint64(seconds * 1000));
        return HttpReply::json(QJsonObject{{QStringLiteral("now"), ctx.clock->nowIso()}});
    });
}

} // namespace vantu::server
