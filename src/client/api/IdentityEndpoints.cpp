/*
 * Registers the identity catalogue with the query cache. It covers sign-in, the current user and
 * their presence status, push subscriptions, notifications, organisations, org members and
 * presence, roles and invitations. Each endpoint pairs a request builder with tags: queries
 * provide them and mutations invalidate them, so updateMe invalidates the "Me" tag that getMe
 * provides. The organisation list alone gets a custom fetch that falls back to offline data after
 * a network error. addChatEndpoints registers this catalogue and then the messaging one on the
 * same cache.
 */
#include "api/ChatEndpoints.h"
#include "api/EndpointBuilders_p.h"
#include "api/OfflineFallback.h"

namespace vantu::api {

using namespace endpoints;

void addIdentityEndpoints(QueryCache &cache)
{
    // Sign-in by e-mail code: no tags; the callers refetch getMe themselves.
    cache.addEndpoint(mutation(SEND_LOGIN_OTP, [](const QJsonObject &a) {
        return call("POST", QStringLiteral("/auth/otp/send-login"), pick(a, {"email"}));
    }));
    auto verify = mutation(VERIFY_LOGIN_OTP, [](const QJsonObject &a) {
        return call("POST", QStringLiteral("/auth/otp/verify-login"), pick(a, {"email", "otp"}));
    });
    // Only an object answer is accepted from the verify call; any other shape is rejected instead
    // of reaching the caller.
    verify.acceptsReply = isObject;
    cache.addEndpoint(verify);

    // The signed-in user.
    const auto provideMe = [](const QJsonValue &, const QJsonObject &) {
        // This tag has no id, so it is the same tag updateMe and uploadAvatar invalidate below.
        return Tags{tag("Me")};
    };
    cache.addEndpoint(query(
        GET_ME, [](const QJsonObject &) { return call("GET", QStringLiteral("/users/me")); }, provideMe, isObject));
    cache.addEndpoint(mutation(
        UPDATE_ME,
        [](const QJsonObject &a) {
            QJsonObject body;
            // All three fields are always sent. A blank or missing one becomes null, so a title of
            // "  " goes out as null.
            for (const char *field : {"full_name", "title", "phone"})
                body.insert(QLatin1String(field), trimmedOrNull(a.value(QLatin1String(field))));
            return call("PATCH", QStringLiteral("/users/me"), body);
        },
        [](const QJsonObject &) { return Tags{tag("Me")}; }));
    cache.addEndpoint(mutation(
        UPLOAD_AVATAR,
        [](const QJsonObject &a) {
            RequestDescription request(QStringLiteral("POST"), QStringLiteral("/users/me/avatar"));
            // The body is the file itself rather than JSON, built from the file, fileName and
            // mimeType arguments.
            request.body = uploadFileArg(a);
            return request;
        },
        [](const QJsonObject &) { return Tags{tag("Me")}; }));
    cache.addEndpoint(query(
        GET_MY_PRESENCE_STATUS,
        [](const QJsonObject &) { return call("GET", QStringLiteral("/users/me/presence-status")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("PresenceStatus")}; }));
    cache.addEndpoint(mutation(
        SET_MY_PRESENCE_STATUS,
        [](const QJsonObject &a) {
            // Both fields start as null, so leaving one out sends null for it; a given value is
            // passed through untrimmed.
            QJsonObject body{{QStringLiteral("emoji"), QJsonValue::Null},
                             {QStringLiteral("status_text"), QJsonValue::Null}};
            for (const char *field : {"emoji", "status_text"}) {
                if (a.contains(QLatin1String(field)))
                    body.insert(QLatin1String(field), a.value(QLatin1String(field)));
            }
            return call("PUT", QStringLiteral("/users/me/presence-status"), body);
        },
        [](const QJsonObject &) { return Tags{tag("PresenceStatus")}; }));
    // The key query has no tags and no reply check, so no mutation invalidates it and any answer
    // shape is cached.
    cache.addEndpoint(query(GET_VAPID_PUBLIC_KEY,
                            [](const QJsonObject &) { return call("GET", QStringLiteral("/push/vapid-public-key")); }));
    cache.addEndpoint(mutation(SUBSCRIBE_PUSH, [](const QJsonObject &a) {
        return call("POST", QStringLiteral("/users/me/push-subscriptions"), pick(a, {"endpoint", "keys"}));
    }));
    cache.addEndpoint(mutation(UNSUBSCRIBE_PUSH, [](const QJsonObject &a) {
        return call("DELETE", QStringLiteral("/users/me/push-subscriptions"), pick(a, {"endpoint"}));
    }));
    cache.addEndpoint(query(
        LIST_NOTIFICATIONS,
        [](const QJsonObject &a) {
            RequestDescription request = call("GET", QStringLiteral("/users/me/notifications"));
            // unread_only is sent only when the caller gives unreadOnly, and it passes through
            // cleanParams first.
            if (a.contains(QLatin1String("unreadOnly")))
                request.params =
                    cleanParams(QJsonObject{{QStringLiteral("unread_only"), a.value(QLatin1String("unreadOnly"))}});
            return request;
        },
        [](const QJsonValue &result, const QJsonObject &) {
            // LIST is the collection id that both read mutations below invalidate, alongside a tag
            // for each notification's id.
            return listTags(result, "Notification", QStringLiteral("LIST"));
        },
        isArray));
    const auto notificationList = [](const QJsonObject &) {
        return Tags{tag("Notification", QStringLiteral("LIST"))};
    };
    cache.addEndpoint(mutation(
        MARK_NOTIFICATION_READ,
        [](const QJsonObject &a) {
            return call("PATCH", QStringLiteral("/users/me/notifications/%1/read").arg(seg(a, "notificationId")));
        },
        notificationList));
    cache.addEndpoint(mutation(
        MARK_ALL_NOTIFICATIONS_READ,
        [](const QJsonObject &) { return call("POST", QStringLiteral("/users/me/notifications/read-all")); },
        notificationList));

    // Organisations.
    auto organizations = query(
        LIST_ORGANIZATIONS, [](const QJsonObject &) { return call("GET", QStringLiteral("/organizations")); },
        [](const QJsonValue &, const QJsonObject &) { return Tags{tag("Org")}; }, isArray);
    // The custom fetch replaces the plain request. After a network error it answers with the
    // organisations stored offline, and an empty stored list still reports the failure.
    organizations.fetch = withFallback(organizations.request, [](QueryCache &c, const QJsonObject &, auto answer) {
        c.offlineFallback()->readOrgList([answer](const QJsonArray &orgs) { answer(orgs); });
    });
    cache.addEndpoint(organizations);
    const auto orgTag = [](const QJsonObject &) {
        return Tags{tag("Org")};
    };
    cache.addEndpoint(mutation(
        CREATE_ORGANIZATION,
        [](const QJsonObject &a) {
            return call("POST", QStringLiteral("/organizations"), pick(a, {"name", "slug"}));
        },
        orgTag));
    cache.addEndpoint(mutation(
        ACCEPT_INVITATION,
        [](const QJsonObject &a) { return call("POST", QStringLiteral("/invitations/accept"), pick(a, {"token"})); },
        orgTag));
    // Member and presence lists provide no tags, so no mutation in this catalogue invalidates
    // them.
    cache.addEndpoint(query(
        LIST_ORG_MEMBERS, [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/members")); }, {},
        isArray));
    cache.addEndpoint(query(
        LIST_ONLINE_MEMBERS,
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/chat/presence")); }, {}, isArray));
    cache.addEndpoint(query(
        LIST_PRESENCE_STATUSES,
        [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/chat/presence-statuses")); }, {},
        isArray));
    // One Role tag without an id covers both getMyRole and listRoles.
    const auto roleTag = [](const QJsonValue &, const QJsonObject &) {
        return Tags{tag("Role")};
    };
    cache.addEndpoint(query(
        GET_MY_ROLE, [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/roles/me")); },
        roleTag, isObject));
    cache.addEndpoint(query(
        LIST_ROLES, [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/roles")); }, roleTag,
        isArray));
    cache.addEndpoint(query(
        LIST_INVITATIONS, [](const QJsonObject &a) { return call("GET", orgPath(a) + QStringLiteral("/invitations")); },
        [](const QJsonValue &result, const QJsonObject &) {
            return listTags(result, "Invitation", QStringLiteral("LIST"));
        },
        isArray));
    const auto invitationList = [](const QJsonObject &) {
        return Tags{tag("Invitation", QStringLiteral("LIST"))};
    };
    cache.addEndpoint(mutation(
        CREATE_INVITATION,
        [](const QJsonObject &a) {
            // The email is trimmed; role_id is passed on as the caller gave it.
            const QJsonObject body{{QStringLiteral("email"), text(a, "email").trimmed()},
                                   {QStringLiteral("role_id"), a.value(QLatin1String("role_id"))}};
            return call("POST", orgPath(a) + QStringLiteral("/invitations"), body);
        },
        invitationList));
    cache.addEndpoint(mutation(
        CANCEL_INVITATION,
        [](const QJsonObject &a) {
            return call("DELETE", orgPath(a) + QStringLiteral("/invitations/") + seg(a, "invitationId"));
        },
        invitationList));
}

void addChatEndpoints(QueryCache &cache, MyUserId myUserId)
{
    // Registers both catalogues on the same cache, identity first.
    addIdentityEndpoints(cache);
    addMessagingEndpoints(cache, std::move(myUserId));
}

} // namespace vantu::api
