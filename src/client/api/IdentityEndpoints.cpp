#include "api/ChatEndpoints.h"
#include "api/EndpointBuilders_p.h"
#include "api/OfflineFallback.h"

namespace vantu::api {

using namespace endpoints;

void addIdentityEndpoints(QueryCache &cache)
{
    // Sign-in by e-mail code: no tags; the callers refetch getMe themselves.
    cache.addEndpoint(mutation(QStringLiteral("sendLoginOtp"), [](const QJsonObject &a) {
        return call("POST", QStringLiteral("/auth/otp/send-login"), pick(a, {"email"}));
    }));
    auto verify = mutation(QStringLiteral("verifyLoginOtp"), [](const QJsonObject &a) {
        return call("POST", QStringLiteral("/auth/otp/verify-login"), pick(a, {"email", "otp"}));
    });
    verify.acceptsReply = isObject;
    cache.addEndpoint(verify);

    // The signed-in user.
    const auto provideMe = [](const QJsonValue &, const QJsonObject &) {
        return Tags{tag("Me")};
    };
    cache.addEndpoint(query(
        QStringLiteral("getMe"), [](const QJsonObject &) { return call("GET", QStringLiteral("/users/me")); },
        provideMe, isObject));
    cache.addEndpoint(mutation(
        QStringLiteral("updateMe"),
        [](const QJsonObject &a) {
            QJsonObject body;
            for (const char *field : {"full_name", "title", "phone"})
                body.insert(QLatin1String(field), trimmedOrNull(a.value(QLatin1String(field))));
            return call("PATCH", QStringLiteral("/users/me"), body);
        },
        [](const QJsonObject &) { return Tags{tag("Me")}; }));
    cache.addEndpoint(mutation(
        QStringLiteral("uploadAvatar"),
        [](const QJsonObject &a) {
            RequestDescription request(QStringLiteral("POST"), QStringLiteral("/users/me/avatar"));
            request.body = uploadFileArg(a);
            return request;
        },
        [](const QJsonObject &) { return Tags{tag("Me")}; }));
    cache.addEndpoint(query(
        QStringLiteral("getMyPresenceStatus"),
        [](const QJsonObject &) { return call("GET", QStringLiteral("/users/me/presence-status")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("PresenceStatus")}; }));
    cache.addEndpoint(mutation(
        QStringLiteral("setMyPresenceStatus"),
        [](const QJsonObject &a) {
            QJsonObject body{{QStringLiteral("emoji"), QJsonValue::Null},
                             {QStringLiteral("status_text"), QJsonValue::Null}};
            for (const char *field : {"emoji", "status_text"}) {
                if (a.contains(QLatin1String(field)))
                    body.insert(QLatin1String(field), a.value(QLatin1String(field)));
            }
            return call("PUT", QStringLiteral("/users/me/presence-status"), body);
        },
        [](const QJsonObject &) { return Tags{tag("PresenceStatus")}; }));
    cache.addEndpoint(query(QStringLiteral("getVapidPublicKey"),
                            [](const QJsonObject &) { return call("GET", QStringLiteral("/push/vapid-public-key")); }));
    cache.addEndpoint(mutation(QStringLiteral("subscribePush"), [](const QJsonObject &a) {
        return call("POST", QStringLiteral("/users/me/push-subscriptions"), pick(a, {"endpoint", "keys"}));
    }));
    cache.addEndpoint(mutation(QStringLiteral("unsubscribePush"), [](const QJsonObject &a) {
        return call("DELETE", QStringLiteral("/users/me/push-subscriptions"), pick(a, {"endpoint"}));
    }));
    cache.addEndpoint(query(
        QStringLiteral("listNotifications"),
        [](const QJsonObject &a) {
            RequestDescription request = call("GET", QStringLiteral("/users/me/notifications"));
            if (a.contains(QLatin1String("unreadOnly")))
                request.params =
                    cleanParams(QJsonObject{{QStringLiteral("unread_only"), a.value(QLatin1String("unreadOnly"))}});
            return request;
        },
        [](const QJsonValue &result, const QJsonObject &) {
            return listTags(result, "Notification", QStringLiteral("LIST"));
        },
        isArray));
    const auto notificationList = [](const QJsonObject &) {
        return Tags{tag("Notification", QStringLiteral("LIST"))};
    };
    cache.addEndpoint(mutation(
        QStringLiteral("markNotificationRead"),
        [](const QJsonObject &a) {
            return call("PATCH", QStringLiteral("/users/me/notifications/%1/read").arg(seg(a, "notificationId")));
        },
        notificationList));
    cache.addEndpoint(mutation(
        QStringLiteral("markAllNotificationsRead"),
        [](const QJsonObject &) { return call("POST", QStringLiteral("/users/me/notifications/read-all")); },
        notificationList));

    // Organisations.
    auto organizations = query(
        QStringLiteral("listOrganizations"),
        [](const QJsonObject &) { return call("GET", QStringLiteral("/organizations")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("Org")}; }, isArray);
    organizations.fetch = withFallback(organizations.request, [](QueryCache &c, const QJsonObject &, auto answer) {
        c.offlineFallback()->readOrgList([answer](const QJsonArray &orgs) { answer(orgs); });
    });
    cache.addEndpoint(organizations);
    const auto orgTag = [](const QJsonObject &) {
        return Tags{tag("Org")};
    };
    cache.addEndpoint(mutation(
        QStringLiteral("createOrganization"),
        [](const QJsonObject &a) {
            return call("POST", QStringLiteral("/organizations"), pick(a, {"name", "slug"}));
        },
        orgTag));
    cache.addEndpoint(mutation(
        QStringLiteral("acceptInvitation"),
        [](const QJsonObject &a) { return call("POST", QStringLiteral("/invitations/accept"), pick(a, {"token"})); },
        orgTag));
    cache.addEndpoint(query(
        QStringLiteral("listOrgMembers"),
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/members")); }, {}, isArray));
    cache.addEndpoint(query(
        QStringLiteral("listOnlineMembers"),
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/chat/presence")); }, {}, isArray));
    cache.addEndpoint(query(
        QStringLiteral("listPresenceStatuses"),
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/chat/presence-statuses")); }, {},
        isArray));
    const auto roleTag = [](const QJsonValue &, const QJsonObject &) {
        return Tags{tag("Role")};
    };
    cache.addEndpoint(query(
        QStringLiteral("getMyRole"),
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/roles/me")); }, roleTag, isObject));
    cache.addEndpoint(query(
        QStringLiteral("listRoles"),
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/roles")); }, roleTag, isArray));
    cache.addEndpoint(query(
        QStringLiteral("listInvitations"),
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/invitations")); },
        [](const QJsonValue &result, const QJsonObject &) {
            return listTags(result, "Invitation", QStringLiteral("LIST"));
        },
        isArray));
    const auto invitationList = [](const QJsonObject &) {
        return Tags{tag("Invitation", QStringLiteral("LIST"))};
    };
    cache.addEndpoint(mutation(
        QStringLiteral("createInvitation"),
        [](const QJsonObject &a) {
            const QJsonObject body{{QStringLiteral("email"), text(a, "email").trimmed()},
                                   {QStringLiteral("role_id"), a.value(QLatin1String("role_id"))}};
            return call("POST", orgPath(a) + QStringLiteral("/invitations"), body);
        },
        invitationList));
    cache.addEndpoint(mutation(
        QStringLiteral("cancelInvitation"),
        [](const QJsonObject &a) {
            return call("DELETE", orgPath(a) + QStringLiteral("/invitations/") + seg(a, "invitationId"));
        },
        invitationList));
}

void addChatEndpoints(QueryCache &cache, MyUserId myUserId)
{
    addIdentityEndpoints(cache);
    addMessagingEndpoints(cache, std::move(myUserId));
}

} // namespace vantu::api
