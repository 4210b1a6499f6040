#pragma once

// Shared pieces of the slate tests: the server process (restartable on the same data folder),
// a small REST client that signs in through the development mailbox, and a slate to edit.

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

class SlateServer
{
public:
    SlateServer() = default;
    ~SlateServer() { stop(); }

    // Starts on any free port; empty when the server did not come up.
    QString start()
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(qEnvironmentVariable("VANTU_SERVER_BINARY"),
                         {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dev"),
                          QStringLiteral("--data"), m_data.path()});
        static const QRegularExpression listening(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray output;
        m_baseUrl.clear();
        (void)QTest::qWaitFor(
            [&] {
                output += m_process->readAllStandardOutput();
                if (output.contains('\n'))
                    m_baseUrl = listening.match(QString::fromUtf8(output.left(output.indexOf('\n')))).captured(1);
                return !m_baseUrl.isEmpty() || m_process->state() == QProcess::NotRunning;
            },
            15000);
        return m_baseUrl;
    }

    // SIGTERM: the server stores what it holds and exits.
    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(10000))
            m_process->kill();
        m_process.reset();
    }

    QString baseUrl() const { return m_baseUrl; }
    QString wsBaseUrl() const { return QString(m_baseUrl).replace(0, 4, QStringLiteral("ws")); }

private:
    QTemporaryDir m_data;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
};

// Blocking JSON calls for test set-up (the event loop keeps running while waiting).
class RestClient
{
public:
    explicit RestClient(QString baseUrl)
        : m_base(std::move(baseUrl))
    {
    }

    QJsonValue call(const QByteArray &method, const QString &path, const QJsonObject &body = {}, int *status = nullptr)
    {
        QNetworkRequest request(QUrl(m_base + QStringLiteral("/api/v1") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply =
            m_nam.sendCustomRequest(request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
        reply->deleteLater();
        return answer.isObject() ? QJsonValue(answer.object()) : QJsonValue(answer.array());
    }

    bool signIn(const QString &email)
    {
        call("POST", QStringLiteral("/auth/otp/send-login"), {{"email", email}});
        const QString code = call("GET", QStringLiteral("/dev/mailbox?email=") + email)["latest_code"].toString();
        const QJsonValue tokens =
            call("POST", QStringLiteral("/auth/otp/verify-login"), {{"email", email}, {"otp", code}});
        token = tokens["access_token"].toString();
        userId = call("GET", QStringLiteral("/users/me"))["id"].toString();
        return !token.isEmpty() && !userId.isEmpty();
    }

    QString token;
    QString userId;

private:
    QString m_base;
    QNetworkAccessManager m_nam;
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

inline QString sessionPath(const Slate &slate)
{
    return QStringLiteral("/organizations/%1/channels/%2/code-sessions/%3")
        .arg(slate.orgId, slate.channelId, slate.sessionId);
}
