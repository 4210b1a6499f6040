/*
 * Registers the REST routes for code sessions inside a channel: create, list, read, update and
 * delete. Each route resolves and checks the channel through channelOf: listing and reading accept
 * any user who may see it, while create, update and delete require membership. Create inserts the
 * row, posts a card message into the channel and stores that message's id on the session; delete
 * removes the row, closes the live slate sockets and removes the card. Changes are announced to
 * the channel over the chat hub, and responses are built by RecordBuilder from the stored row.
 */
#include "CodeSessionRoutes.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "ChatHub.h"
#include "Clock.h"
#include "CodeSessionHub.h"
#include "JsonFields.h"
#include "MessageService.h"
#include "RecordBuilder.h"
#include "RouteTargets.h"
#include "Router.h"
#include "Secrets.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonArray>

namespace vantu::server {

namespace {

// Maximum lengths passed to optionalText for a session's title and language.
constexpr int TITLE_MAX = 120;
constexpr int LANGUAGE_MAX = 32;
const char *const S = "/api/v1/organizations/{orgId}/channels/{channelId}/code-sessions";

// With no suffix this is the collection path; route("/{sessionId}") gives the single-session path.
QString route(const char *suffix = "")
{
    return QLatin1String(S) + QLatin1String(suffix);
}

struct SessionTarget
{
    ChannelAccess channel;
    QString sessionId;
    QString createdBy;
    QString cardMessageId;
};

// A session id that exists in another channel still gives 404, since the lookup is limited to the
// resolved channel; mustBeMember is passed on to channelOf.
SessionTarget requireSession(ServerContext &ctx, const ApiRequest &request, bool mustBeMember)
{
    SessionTarget target;
    target.channel = channelOf(ctx, request, mustBeMember);
    sqlite::SqlStatement row =
        ctx.db->prepare("SELECT id, created_by, card_message_id FROM code_sessions WHERE id = ? AND channel_id = ?");
    row.bindAll(request.param(QStringLiteral("sessionId")), target.channel.channelId);
    if (!row.next())
        throw ApiError(404, QStringLiteral("Code session not found"));
    target.sessionId = row.text(0);
    target.createdBy = row.text(1);
    target.cardMessageId = row.text(2);
    return target;
}

// The event carries only the session id; the clients fetch the rest themselves.
void announce(ServerContext &ctx, const QString &orgId, const QString &channelId, const char *type,
              const QString &sessionId)
{
    ctx.hub->sendToChannel(orgId, channelId, QLatin1String(type),
                           QJsonObject{{QStringLiteral("session_id"), sessionId}}, false);
}

} // namespace

void CodeSessionRoutes::install(Router &router, ServerContext &ctx)
{
    ServerDatabase &db = *ctx.db;

    router.add("POST", route(), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const QString orgId = request.param(QStringLiteral("orgId"));
        const ChannelAccess channel = channelOf(ctx, request, true);
        // Only creation is refused in an archived channel, with 409.
        if (channel.isArchived)
            throw ApiError(409, QStringLiteral("The channel is archived"));
        const QJsonObject body = request.jsonObject();
        // A missing or empty title becomes "Untitled", and a missing or empty language becomes
        // "plaintext".
        QString title = fields::optionalText(body, "title", TITLE_MAX).value_or(QString());
        if (title.isEmpty())
            title = QStringLiteral("Untitled");
        QString language = fields::optionalText(body, "language", LANGUAGE_MAX).value_or(QString());
        if (language.isEmpty())
            language = QStringLiteral("plaintext");
        const QString id = secrets::newId();
        db.exec("INSERT INTO code_sessions(id, organization_id, channel_id, title, language, created_by, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                id, orgId, channel.channelId, title, language, request.userId, ctx.clock->nowIso());
        // The card is posted after the row exists, and its body embeds the session id as a marker
        // the clients can recognize.
        const auto card = ctx.messages->post(orgId, channel.channelId, request.userId,
                                             QStringLiteral("[code-session:%1]").arg(id), QString(), QString());
        // The card's id is kept so that deleting the session can also remove its card.
        db.exec("UPDATE code_sessions SET card_message_id = ? WHERE id = ?",
                card.message.value(QStringLiteral("id")).toString(), id);
        announce(ctx, orgId, channel.channelId, "code_session.created", id);
        return HttpReply::json(ctx.records->codeSession(id), 201);
    });

    router.add("GET", route(), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const ChannelAccess channel = channelOf(ctx, request, false);
        sqlite::SqlStatement rows = db.prepare(
            "SELECT id FROM code_sessions WHERE channel_id = ? ORDER BY COALESCE(last_active_at, created_at) DESC, id");
        rows.bindAll(channel.channelId);
        QJsonArray list;
        while (rows.next())
            list.append(ctx.records->codeSession(rows.text(0)));
        return HttpReply::json(list);
    });

    router.add("GET", route("/{sessionId}"), RouteAccess::Bearer, [&ctx](ApiRequest &request) {
        return HttpReply::json(ctx.records->codeSession(requireSession(ctx, request, false).sessionId));
    });

    router.add("PATCH", route("/{sessionId}"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const SessionTarget target = requireSession(ctx, request, true);
        const QString orgId = request.param(QStringLiteral("orgId"));
        const QJsonObject body = request.jsonObject();
        const auto title = fields::optionalText(body, "title", TITLE_MAX);
        // Status text beyond 16 characters is rejected by optionalText; anything within it other
        // than active or archived gives 422 below.
        const auto status = fields::optionalText(body, "status", 16);
        if (title) {
            // An explicit empty title is rejected here, while creation falls back to "Untitled".
            if (title->isEmpty())
                throw ApiError(422, QStringLiteral("title must not be empty"));
            db.exec("UPDATE code_sessions SET title = ? WHERE id = ?", *title, target.sessionId);
        }
        if (status) {
            if (*status != QLatin1String("active") && *status != QLatin1String("archived"))
                throw ApiError(422, QStringLiteral("status must be active or archived"));
            // Any member may rename a session; only its creator or a channel manager may change
            // its status.
            if (target.createdBy != request.userId && !target.channel.canManage())
                throw ApiError(403, QStringLiteral("Only the creator or channel admins may archive a slate"));
            db.exec("UPDATE code_sessions SET status = ? WHERE id = ?", *status, target.sessionId);
            if (*status == QLatin1String("archived"))
                announce(ctx, orgId, target.channel.channelId, "code_session.archived", target.sessionId);
        }
        // "code_session.updated" goes out on every successful PATCH, even one whose body changed
        // nothing.
        announce(ctx, orgId, target.channel.channelId, "code_session.updated", target.sessionId);
        return HttpReply::json(ctx.records->codeSession(target.sessionId));
    });

    router.add("DELETE", route("/{sessionId}"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const SessionTarget target = requireSession(ctx, request, true);
        if (target.createdBy != request.userId && !target.channel.canManage())
            throw ApiError(403, QStringLiteral("Only the creator or channel admins may delete a slate"));
        const QString orgId = request.param(QStringLiteral("orgId"));
        // The row is deleted before the live sockets are closed, so their forget finds no document
        // to keep and closeSession has already cleared the room's dirty flag.
        db.exec("DELETE FROM code_sessions WHERE id = ?", target.sessionId);
        if (ctx.slates)
            ctx.slates->closeSession(target.sessionId);
        // A session with no stored card id has no card message to remove.
        if (!target.cardMessageId.isEmpty())
            ctx.messages->remove(orgId, target.channel.channelId, target.cardMessageId);
        announce(ctx, orgId, target.channel.channelId, "code_session.deleted", target.sessionId);
        return HttpReply::noContent();
    });
}

} // namespace vantu::server
