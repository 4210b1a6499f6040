#pragma once

// Shared pieces of the slate tests: a REST client that signs in through the development mailbox,
// and a slate to edit. The server itself is the kit's ServerFixture.

#include "ApiClient.h"
#include "ServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using vantu::testing::ServerFixture;

// Blocking JSON calls under /api/v1 as one signed-in user (the event loop keeps running).
class RestClient
{
public:
    explicit RestClient(QString baseUrl)
        : m_api(std::move(baseUrl))
    {
    }

    QJsonValue call(const QByteArray &method, const QString &path, const QJsonObject &body = {}, int *status = nullptr)
    {
        const vantu::testing::ApiReply reply =
            m_api.request(method, QStringLiteral("/api/v1") + path,
                          method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact), token);
        if (status)
            *status = reply.status;
        return reply.json();
    }

    bool signIn(const QString &email)
    {
        const vantu::testing::TestUser user = m_api.signIn(email);
        token = user.accessToken;
        userId = user.id;
        return !token.isEmpty() && !userId.isEmpty();
    }

    QString token;
    QString userId;

private:
    vantu::testing::ApiClient m_api;
};

struct Slate
{
    QString orgId;
    QString channelId;
    QString sessionId;
};

// A new organisation (named after `slug`) with its first public channel and one slate in it.
inline Slate createSlate(RestClient &rest, const QString &slug, const QString &title = QStringLiteral("Notes"))
{
    Slate slate;
    slate.orgId =
        rest.call("POST", QStringLiteral("/organizations"), {{"name", slug}, {"slug", slug}})["id"].toString();
    const QJsonArray channels =
        rest.call("GET", QStringLiteral("/organizations/%1/channels").arg(slate.orgId)).toArray();
    slate.channelId = channels.first()["id"].toString();
    slate.sessionId =
        rest.call("POST",
                  QStringLiteral("/organizations/%1/channels/%2/code-sessions").arg(slate.orgId, slate.channelId),
                  {{"title", title}, {"language", "plaintext"}})["id"]
            .toString();
    return slate;
}

// The owner invites the guest into the organisation as a member; the guest accepts.
inline bool joinOrganisation(RestClient &owner, RestClient &guest, const QString &orgId, const QString &email)
{
    QString memberRole;
    for (const QJsonValue &role : owner.call("GET", QStringLiteral("/organizations/%1/roles").arg(orgId)).toArray())
        if (role["name"].toString() == QLatin1String("member"))
            memberRole = role["id"].toString();
    const QString token = owner
                              .call("POST", QStringLiteral("/organizations/%1/invitations").arg(orgId),
                                    {{"email", email}, {"role_id", memberRole}})["token"]
                              .toString();
    int status = 0;
    guest.call("POST", QStringLiteral("/invitations/accept"), {{"token", token}}, &status);
    return status == 200;
}

inline QString sessionPath(const Slate &slate)
{
    return QStringLiteral("/organizations/%1/channels/%2/code-sessions/%3")
        .arg(slate.orgId, slate.channelId, slate.sessionId);
}
