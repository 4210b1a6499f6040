/*
 * Registers the signed-in user's HTTP routes: profile read and partial update, presence status
 * read and replace, push subscription storage, and the notification list with read marks. Every
 * handler but the VAPID key lookup needs a bearer token and acts on request.userId, working
 * through ServerDatabase exec and prepare; a status change is also broadcast through the chat hub.
 */
#include "UserRoutes.h"

#include "ApiError.h"
#include "ChatHub.h"
#include "Clock.h"
#include "JsonFields.h"
#include "RecordBuilder.h"
#include "Router.h"
#include "ServerContext.h"
#include "ServerDatabase.h"
#include "ServerOptions.h"

#include <QJsonArray>

namespace vantu::server {

namespace {

constexpr int STATUS_EMOJI_MAX = 16; // a few emoji with their joiners
constexpr int STATUS_TEXT_MAX = 100;
constexpr int PUSH_FIELD_MAX = 2048;

// Both an empty stored value and a NULL column, which text() reads as a null QString, count as
// empty here and become JSON null.
QJsonValue nullIfEmpty(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject statusOf(ServerDatabase &db, const QString &userId)
{
    // The caller passes the id of an existing user; the step result is not checked before reading
    // the columns.
    sqlite::SqlStatement row = db.prepare("SELECT status_emoji, status_text FROM users WHERE id = ?");
    row.bindAll(userId);
    row.next();
    return QJsonObject{{QStringLiteral("user_id"), userId},
                       {QStringLiteral("emoji"), nullIfEmpty(row.text(0))},
                       {QStringLiteral("status_text"), nullIfEmpty(row.text(1))}};
}

} // namespace

void UserRoutes::install(Router &router, ServerContext &ctx)
{
    // Handlers capture db and ctx by reference, so the context must outlive the router.
    ServerDatabase &db = *ctx.db;

    router.add("GET", QStringLiteral("/api/v1/users/me"), RouteAccess::Bearer,
               [&ctx](ApiRequest &request) { return HttpReply::json(ctx.records->user(request.userId)); });

    router.add("PATCH", QStringLiteral("/api/v1/users/me"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        const auto fullName = fields::optionalText(body, "full_name", 255);
        const auto title = fields::optionalText(body, "title", 255);
        const auto phone = fields::optionalText(body, "phone", 50);
        // Only the fields sent change; an empty text clears the field.
        auto update = [&](const char *sql, const std::optional<QString> &value) {
            // An empty value binds as QVariant(), which SqlStatement binds as NULL, so clearing
            // stores NULL rather than an empty string.
            if (value)
                db.exec(sql, value->isEmpty() ? QVariant() : QVariant(*value), request.userId);
        };
        update("UPDATE users SET full_name = ? WHERE id = ?", fullName);
        update("UPDATE users SET title = ? WHERE id = ?", title);
        update("UPDATE users SET phone = ? WHERE id = ?", phone);
        // The reply is read back from the database, so it shows the stored values after all three
        // updates.
        return HttpReply::json(ctx.records->user(request.userId));
    });

    router.add("GET", QStringLiteral("/api/v1/users/me/presence-status"), RouteAccess::Bearer,
               [&db](ApiRequest &request) {
                   QJsonObject status = statusOf(db, request.userId);
                   // user_id is kept in statusOf for the broadcast; the owner's own reply drops
                   // it.
                   status.remove(QStringLiteral("user_id"));
                   return HttpReply::json(status);
               });

    router.add("PUT", QStringLiteral("/api/v1/users/me/presence-status"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const QJsonObject body = request.jsonObject();
                   // Unlike PATCH, both columns are always written: an absent field counts as
                   // empty and clears its column.
                   const QString emoji = fields::optionalText(body, "emoji", STATUS_EMOJI_MAX).value_or(QString());
                   const QString text = fields::optionalText(body, "status_text", STATUS_TEXT_MAX).value_or(QString());
                   db.exec("UPDATE users SET status_emoji = ?, status_text = ? WHERE id = ?",
                           emoji.isEmpty() ? QVariant() : QVariant(emoji), text.isEmpty() ? QVariant() : QVariant(text),
                           request.userId);
                   // Read back after the write so the broadcast and the reply carry the stored
                   // form, with nulls for cleared fields.
                   const QJsonObject status = statusOf(db, request.userId);
                   ctx.hub->sendToOrgsOf(request.userId,
                                         ChatHub::envelope(QStringLiteral("presence.status"), {}, status));
                   QJsonObject mine = status;
                   mine.remove(QStringLiteral("user_id"));
                   return HttpReply::json(mine);
               });

    router.add("GET", QStringLiteral("/api/v1/push/vapid-public-key"), RouteAccess::Public, [&ctx](ApiRequest &) {
        return HttpReply::json(QJsonObject{{QStringLiteral("public_key"), ctx.options->vapidPublicKey}});
    });

    // Subscriptions are kept so a push sender can be added later; nothing is pushed yet.
    router.add("POST", QStringLiteral("/api/v1/users/me/push-subscriptions"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const QJsonObject body = request.jsonObject();
                   const QString endpoint = fields::requiredText(body, "endpoint", PUSH_FIELD_MAX);
                   const QUrl url(endpoint);
                   // Only an https URL passes; QUrl also treats relative text as valid, so the
                   // scheme test is what refuses it.
                   if (!url.isValid() || url.scheme() != QLatin1String("https"))
                       throw ApiError(422, QStringLiteral("endpoint must be an https address"));
                   const QJsonObject keys = body.value(QStringLiteral("keys")).toObject();
                   const QString p256dh = fields::requiredText(keys, "p256dh", PUSH_FIELD_MAX);
                   const QString auth = fields::requiredText(keys, "auth", PUSH_FIELD_MAX);
                   // The endpoint is the key: posting a known endpoint again binds it to the
                   // caller and replaces its keys, while created_at keeps its first value.
                   db.exec("INSERT INTO push_subscriptions(endpoint, user_id, p256dh, auth, created_at) "
                           "VALUES (?, ?, ?, ?, ?) ON CONFLICT(endpoint) DO UPDATE SET user_id = excluded.user_id, "
                           "p256dh = excluded.p256dh, auth = excluded.auth",
                           endpoint, request.userId, p256dh, auth, ctx.clock->nowIso());
                   return HttpReply::json(QJsonObject{{QStringLiteral("endpoint"), endpoint}}, 201);
               });

    router.add("DELETE", QStringLiteral("/api/v1/users/me/push-subscriptions"), RouteAccess::Bearer,
               [&db](ApiRequest &request) {
                   const QJsonObject body = request.jsonObject();
                   const QString endpoint = fields::requiredText(body, "endpoint", PUSH_FIELD_MAX);
                   // Matching on user_id as well leaves another user's endpoint untouched; the
                   // reply is 204 either way.
                   db.exec("DELETE FROM push_subscriptions WHERE endpoint = ? AND user_id = ?", endpoint,
                           request.userId);
                   return HttpReply::noContent();
               });

    router.add(
        "GET", QStringLiteral("/api/v1/users/me/notifications"), RouteAccess::Bearer, [&db](ApiRequest &request) {
            const QString unread = request.queryValue(QStringLiteral("unread_only"));
            // Only "true" and "1" turn the filter on; any other value, or none, lists all.
            const bool unreadOnly = unread == QLatin1String("true") || unread == QLatin1String("1");
            sqlite::SqlStatement rows = db.prepare(
                "SELECT id, title, body, created_at, read_at, channel_id, message_id FROM notifications "
                "WHERE user_id = ? AND (? = 0 OR read_at IS NULL) ORDER BY created_at DESC, id DESC LIMIT 200");
            rows.bindAll(request.userId, unreadOnly);
            QJsonArray list;
            while (rows.next()) {
                QJsonValue payload(QJsonValue::Null);
                // payload stays null unless the notification points at a channel; message_id is
                // added only when present.
                if (!rows.isNull(5)) {
                    QJsonObject target{{QStringLiteral("channel_id"), rows.text(5)}};
                    if (!rows.isNull(6))
                        target.insert(QStringLiteral("message_id"), rows.text(6));
                    payload = target;
                }
                list.append(
                    QJsonObject{{QStringLiteral("id"), rows.text(0)},
                                {QStringLiteral("title"), rows.text(1)},
                                {QStringLiteral("body"), rows.isNull(2) ? QJsonValue() : QJsonValue(rows.text(2))},
                                {QStringLiteral("created_at"), rows.text(3)},
                                {QStringLiteral("read_at"), rows.isNull(4) ? QJsonValue() : QJsonValue(rows.text(4))},
                                {QStringLiteral("payload"), payload}});
            }
            return HttpReply::json(list);
        });

    router.add("PATCH", QStringLiteral("/api/v1/users/me/notifications/{notificationId}/read"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   // COALESCE keeps the first read time; a repeated call still counts as a changed
                   // row, so it answers 204 again.
                   db.exec("UPDATE notifications SET read_at = COALESCE(read_at, ?) WHERE id = ? AND user_id = ?",
                           ctx.clock->nowIso(), request.param(QStringLiteral("notificationId")), request.userId);
                   // Zero changed rows means the id is unknown or belongs to another user, and
                   // both answer 404.
                   if (db.changes() == 0)
                       throw ApiError(404, QStringLiteral("Notification not found"));
                   return HttpReply::noContent();
               });

    router.add("POST", QStringLiteral("/api/v1/users/me/notifications/read-all"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   // Only unread rows get the new time, so earlier read times stay; it answers 204
                   // even when nothing was unread.
                   db.exec("UPDATE notifications SET read_at = ? WHERE user_id = ? AND read_at IS NULL",
                           ctx.clock->nowIso(), request.userId);
                   return HttpReply::noContent();
               });
}

} // namespace vantu::server
