/*
 * Installs the organisation, membership, presence, role and invitation endpoints on the router,
 * each as a lambda that captures the server context and its database by reference, so both must
 * outlive the router. Every route is Bearer-guarded and reads the caller from request.userId.
 * Handlers under an orgId first pass the caller through the access layer, and the invitation
 * routes also need the invitation.create permission. Reads go straight to SQL or through the
 * record builder, while writes that span several tables go through OrgService inside a
 * transaction. Invitation tokens reach only the mail and the creation reply; the database keeps
 * their SHA-256 hash, which the accept route matches.
 */
#include "OrgRoutes.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "AuthService.h"
#include "ChatHub.h"
#include "Clock.h"
#include "JsonFields.h"
#include "Mailbox.h"
#include "OrgService.h"
#include "RecordBuilder.h"
#include "Router.h"
#include "Secrets.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace vantu::server {

namespace {

// Length limits handed to the field readers for the organisation name and for an explicitly
// supplied slug.
constexpr int ORG_NAME_MAX = 80;
constexpr int SLUG_MAX = 64;
// Invitation lifetime in milliseconds: 7 × 24 × 60 × 60 × 1000 = 604,800,000. It is added to the
// clock's millisecond time when an invitation is stored, and compared against that time on accept
// and on listing.
constexpr qint64 INVITATION_TTL_MS = 7LL * 24 * 60 * 60 * 1000;

// Maps an SQL NULL column to JSON null rather than to an empty string, so clients can tell an
// unset field from an empty one.
QJsonValue nullable(const sqlite::SqlStatement &row, int column)
{
    return row.isNull(column) ? QJsonValue(QJsonValue::Null) : QJsonValue(row.text(column));
}

// Wraps each permission key in an object, so ["a","b"] becomes [{"key":"a"},{"key":"b"}], the
// shape both role routes return.
QJsonArray permissionList(const QStringList &keys)
{
    QJsonArray list;
    for (const QString &key : keys)
        list.append(QJsonObject{{QStringLiteral("key"), key}});
    return list;
}

} // namespace

void OrgRoutes::install(Router &router, ServerContext &ctx)
{
    ServerDatabase &db = *ctx.db;

    // Lists the caller's organisations in the order they joined, with the organisation id breaking
    // ties between equal join times; the record builder renders each one.
    router.add("GET", QStringLiteral("/api/v1/organizations"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        sqlite::SqlStatement rows =
            db.prepare("SELECT organization_id FROM org_members WHERE user_id = ? ORDER BY joined_at, organization_id");
        rows.bindAll(request.userId);
        QJsonArray list;
        while (rows.next())
            list.append(ctx.records->organization(rows.text(0)));
        return HttpReply::json(list);
    });

    // Creates an organisation owned by the caller and answers 201 with its record.
    router.add("POST", QStringLiteral("/api/v1/organizations"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        const QString name = fields::requiredText(body, "name", ORG_NAME_MAX);
        // A missing or empty slug is derived from the name, and the derived slug must pass the
        // same shape check as a supplied one.
        QString slug = fields::optionalText(body, "slug", SLUG_MAX).value_or(QString());
        if (slug.isEmpty())
            slug = OrgService::slugFor(name);
        // Accepts lower-case letters and digits in groups joined by single hyphens: "acme-co"
        // passes, while "Acme", "acme--co", "-acme" and "" fail. A name with no a-z or 0-9 derives
        // an empty slug and so ends here with 422.
        static const QRegularExpression slugShape(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
        if (!slugShape.match(slug).hasMatch())
            throw ApiError(422, QStringLiteral("slug may hold only a-z, 0-9 and single hyphens"));
        // The uniqueness check runs before the transaction opens, so a taken slug answers 409
        // without touching any table.
        sqlite::SqlStatement taken = db.prepare("SELECT 1 FROM organizations WHERE slug = ?");
        taken.bindAll(slug);
        if (taken.next())
            throw ApiError(409, QStringLiteral("That workspace address is already taken"));
        // All inserts made by createOrganization (organisation, roles, owner membership and
        // #general) share this transaction and are committed together.
        sqlite::SqlTransaction tx(db.connection());
        const QString orgId = OrgService(ctx).createOrganization(name, slug, request.userId);
        tx.commit();
        return HttpReply::json(ctx.records->organization(orgId), 201);
    });

    // Accepts an invitation for the signed-in caller, given the raw token from the invitation
    // link.
    router.add(
        "POST", QStringLiteral("/api/v1/invitations/accept"), RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
            const QString token = fields::requiredText(request.jsonObject(), "token", 256);
            // Selecting from both tables with the user id fixed fetches the invitation and the
            // caller's e-mail in one row. Columns 0 to 5 belong to the invitation and column 6 is
            // the caller's address.
            sqlite::SqlStatement row =
                db.prepare("SELECT i.id, i.organization_id, i.email, i.role_id, i.expires_at, i.accepted_at, u.email "
                           "FROM invitations i, users u WHERE i.token_hash = ? AND u.id = ?");
            row.bindAll(secrets::sha256Hex(token), request.userId);
            // An unknown token, an invitation already accepted (accepted_at not NULL) and one that
            // has expired (expires_at, in milliseconds, before now) all give the same 404, so the
            // reply does not tell them apart.
            if (!row.next() || !row.isNull(5) || row.integer(4) < ctx.clock->nowMs())
                throw ApiError(404, QStringLiteral("This invitation link is invalid or has expired."));
            // An invitation is for the address it was sent to.
            if (row.text(2) != row.text(6))
                throw ApiError(403, QStringLiteral("This invitation was sent to another e-mail address."));
            const QString orgId = row.text(1);
            // Joining the organisation with the invited role and stamping accepted_at commit
            // together, so an accepted invitation always has its membership and cannot be used a
            // second time.
            sqlite::SqlTransaction tx(db.connection());
            // addMember ignores an existing membership, so a caller who is already in the
            // organisation keeps their current role.
            OrgService(ctx).addMember(orgId, request.userId, row.text(3));
            // accepted_at is stored as ISO text, unlike expires_at, which stays an integer count
            // of milliseconds.
            db.exec("UPDATE invitations SET accepted_at = ? WHERE id = ?", ctx.clock->nowIso(), row.text(0));
            tx.commit();
            return HttpReply::json(QJsonObject{{QStringLiteral("organization_id"), orgId}});
        });

    // Lists an organisation's members to any member of it.
    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/members"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   // Gates the listing on the caller belonging to orgId; the membership this
                   // returns is not needed further here.
                   ctx.access->requireOrgMember(orgId, request.userId);
                   // Members sort by full name, or by e-mail where no name is set, with the user
                   // id keeping the order stable among equal names.
                   sqlite::SqlStatement rows = db.prepare(
                       "SELECT m.id, m.user_id, u.full_name, u.email, u.image, r.name, m.joined_at, u.title "
                       "FROM org_members m JOIN users u ON u.id = m.user_id JOIN roles r ON r.id = m.role_id "
                       "WHERE m.organization_id = ? ORDER BY COALESCE(u.full_name, u.email), u.id");
                   rows.bindAll(orgId);
                   QJsonArray list;
                   while (rows.next()) {
                       list.append(QJsonObject{{QStringLiteral("id"), rows.text(0)},
                                               {QStringLiteral("user_id"), rows.text(1)},
                                               {QStringLiteral("full_name"), nullable(rows, 2)},
                                               {QStringLiteral("email"), nullable(rows, 3)},
                                               {QStringLiteral("image"), nullable(rows, 4)},
                                               {QStringLiteral("role_name"), rows.text(5)},
                                               {QStringLiteral("joined_at"), nullable(rows, 6)},
                                               {QStringLiteral("title"), nullable(rows, 7)}});
                   }
                   return HttpReply::json(list);
               });

    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/chat/presence"), RouteAccess::Bearer,
               [&ctx](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   ctx.access->requireOrgMember(orgId, request.userId);
                   // Online user ids come from the chat hub rather than from the database.
                   return HttpReply::json(QJsonArray::fromStringList(ctx.hub->onlineUserIds(orgId)));
               });

    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/chat/presence-statuses"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   ctx.access->requireOrgMember(orgId, request.userId);
                   // Only members with a status emoji or status text are listed; a member with
                   // neither has no entry at all.
                   sqlite::SqlStatement rows = db.prepare(
                       "SELECT u.id, u.status_emoji, u.status_text FROM org_members m JOIN users u ON u.id = m.user_id "
                       "WHERE m.organization_id = ? AND (u.status_emoji IS NOT NULL OR u.status_text IS NOT NULL) "
                       "ORDER BY u.id");
                   rows.bindAll(orgId);
                   QJsonArray list;
                   while (rows.next()) {
                       list.append(QJsonObject{{QStringLiteral("user_id"), rows.text(0)},
                                               {QStringLiteral("emoji"), nullable(rows, 1)},
                                               {QStringLiteral("status_text"), nullable(rows, 2)}});
                   }
                   return HttpReply::json(list);
               });

    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/roles/me"), RouteAccess::Bearer,
               [&ctx](ApiRequest &request) {
                   // The caller's own role is read from the membership the access check returns,
                   // so no further query is needed.
                   const OrgMembership me =
                       ctx.access->requireOrgMember(request.param(QStringLiteral("orgId")), request.userId);
                   return HttpReply::json(QJsonObject{{QStringLiteral("id"), me.roleId},
                                                      {QStringLiteral("name"), me.roleName},
                                                      {QStringLiteral("permissions"), permissionList(me.permissions)}});
               });

    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/roles"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   ctx.access->requireOrgMember(orgId, request.userId);
                   // Orders the owner role first, admin second and every other role by name.
                   sqlite::SqlStatement rows =
                       db.prepare("SELECT id, name, permissions FROM roles WHERE organization_id = ? "
                                  "ORDER BY CASE name WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END, name");
                   rows.bindAll(orgId);
                   QJsonArray list;
                   while (rows.next()) {
                       QStringList keys;
                       // The permissions column holds a JSON array of keys as text; text that is
                       // not a JSON array parses to an empty array and so yields an empty
                       // permission list.
                       for (const QJsonValue &key : QJsonDocument::fromJson(rows.text(2).toUtf8()).array())
                           keys.append(key.toString());
                       list.append(QJsonObject{{QStringLiteral("id"), rows.text(0)},
                                               {QStringLiteral("name"), rows.text(1)},
                                               {QStringLiteral("permissions"), permissionList(keys)}});
                   }
                   return HttpReply::json(list);
               });

    // Invitation tokens are stored hashed, so only the creation reply carries the token.
    router.add("GET", QStringLiteral("/api/v1/organizations/{orgId}/invitations"), RouteAccess::Bearer,
               [&ctx, &db](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   // Viewing pending invitations needs the same invitation.create permission as
                   // sending them.
                   if (!ctx.access->requireOrgMember(orgId, request.userId).can(QStringLiteral("invitation.create")))
                       throw ApiError(403, QStringLiteral("You may not manage invitations here"));
                   // Only pending invitations are listed: not yet accepted and with expires_at at
                   // or after the current millisecond time. They come newest first, with the id
                   // breaking ties.
                   sqlite::SqlStatement rows = db.prepare(
                       "SELECT i.id, i.email, r.name, i.created_at FROM invitations i JOIN roles r ON r.id = i.role_id "
                       "WHERE i.organization_id = ? AND i.accepted_at IS NULL AND i.expires_at >= ? "
                       "ORDER BY i.created_at DESC, i.id");
                   rows.bindAll(orgId, ctx.clock->nowMs());
                   QJsonArray list;
                   while (rows.next()) {
                       list.append(QJsonObject{{QStringLiteral("id"), rows.text(0)},
                                               {QStringLiteral("email"), rows.text(1)},
                                               {QStringLiteral("role_name"), rows.text(2)},
                                               {QStringLiteral("created_at"), rows.text(3)}});
                   }
                   return HttpReply::json(list);
               });

    // Sends an invitation for an e-mail address and a role of this organisation, and answers 201
    // with the only copy of the raw token.
    router.add(
        "POST", QStringLiteral("/api/v1/organizations/{orgId}/invitations"), RouteAccess::Bearer,
        [&ctx, &db](ApiRequest &request) {
            const QString orgId = request.param(QStringLiteral("orgId"));
            const OrgMembership me = ctx.access->requireOrgMember(orgId, request.userId);
            if (!me.can(QStringLiteral("invitation.create")))
                throw ApiError(403, QStringLiteral("You may not invite people here"));
            const QJsonObject body = request.jsonObject();
            // The address is normalised before it is checked and stored, and this normalised form
            // is what accept later compares with the caller's address.
            const QString email = AuthService::normaliseEmail(fields::requiredText(body, "email", 254));
            const QString roleId = fields::requiredText(body, "role_id", 64);
            // The role must belong to this organisation, so a role id from another organisation
            // answers 422.
            sqlite::SqlStatement role = db.prepare("SELECT name FROM roles WHERE id = ? AND organization_id = ?");
            role.bindAll(roleId, orgId);
            if (!role.next())
                throw ApiError(422, QStringLiteral("role_id is not a role of this organization"));
            const QString roleName = role.text(0);
            // Inviting someone as owner needs the caller to hold the owner role; any other
            // permitted member may invite to the other roles.
            if (roleName == QLatin1String("owner") && me.roleName != QLatin1String("owner"))
                throw ApiError(403, QStringLiteral("Only owners may invite owners"));
            // Looks for an existing member with the normalised address; finding one answers 409
            // instead of storing an invitation.
            sqlite::SqlStatement member =
                db.prepare("SELECT 1 FROM org_members m JOIN users u ON u.id = m.user_id WHERE "
                           "m.organization_id = ? AND u.email = ?");
            member.bindAll(orgId, email);
            if (member.next())
                throw ApiError(409, QStringLiteral("%1 is already a member").arg(email));

            const QString id = secrets::newId();
            // Only the token's hash is stored. The raw value leaves in the mail and in the reply
            // below, and accept finds the row by hashing whatever token it is given.
            const QString token = secrets::randomToken(24);
            const QString now = ctx.clock->nowIso();
            // expires_at is the current time plus seven days in milliseconds; for example, a clock
            // reading of 1,000,000 ms stores 605,800,000 ms.
            db.exec("INSERT INTO invitations(id, organization_id, email, role_id, token_hash, invited_by, created_at, "
                    "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    id, orgId, email, roleId, secrets::sha256Hex(token), request.userId, now,
                    ctx.clock->nowMs() + INVITATION_TTL_MS);
            // The subject names the organisation from its record. The token goes into the link in
            // the mail body and is also passed on as a separate argument.
            ctx.mailbox->deliver(email,
                                 QStringLiteral("You're invited to %1")
                                     .arg(ctx.records->organization(orgId).value(QStringLiteral("name")).toString()),
                                 QStringLiteral("invitation link /invite/%1").arg(token), token);
            return HttpReply::json(QJsonObject{{QStringLiteral("id"), id},
                                               {QStringLiteral("email"), email},
                                               {QStringLiteral("role_name"), roleName},
                                               {QStringLiteral("token"), token},
                                               {QStringLiteral("created_at"), now}},
                                   201);
        });

    // Revokes a pending invitation of this organisation.
    router.add("DELETE", QStringLiteral("/api/v1/organizations/{orgId}/invitations/{invitationId}"),
               RouteAccess::Bearer, [&ctx, &db](ApiRequest &request) {
                   const QString orgId = request.param(QStringLiteral("orgId"));
                   if (!ctx.access->requireOrgMember(orgId, request.userId).can(QStringLiteral("invitation.create")))
                       throw ApiError(403, QStringLiteral("You may not manage invitations here"));
                   // Because of the organisation and accepted_at conditions, an id from another
                   // organisation or an already accepted invitation deletes nothing.
                   db.exec("DELETE FROM invitations WHERE id = ? AND organization_id = ? AND accepted_at IS NULL",
                           request.param(QStringLiteral("invitationId")), orgId);
                   // When no row was deleted, whether the id is unknown, belongs elsewhere or is
                   // already accepted, the route answers 404.
                   if (db.changes() == 0)
                       throw ApiError(404, QStringLiteral("Invitation not found"));
                   return HttpReply::noContent();
               });
}

} // namespace vantu::server
