#pragma once

#include "ApiClient.h"

#include "TestDesktop.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace vantu::testing {

// Plays the user's browser: loads pages, submits forms and follows the server's redirect to the
// loopback listener by hand, so each step can be checked.
class TestBrowser
{
public:
    struct Page
    {
        int status = 0;
        QByteArray body;
        QUrl location;
    };

    Page get(const QUrl &url) { return finish(m_network.get(request(url))); }

    Page postForm(const QUrl &url, const QList<std::pair<QString, QString>> &fields)
    {
        QByteArray body;
        for (const auto &[name, value] : fields) {
            if (!body.isEmpty())
                body += '&';
            body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        QNetworkRequest r = request(url);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        return finish(m_network.post(r, body));
    }

    // Submits the authorisation page's forms with `step` and the extra fields; returns the reply.
    Page submitAuthorize(const QUrl &authorizeUrl, const QString &step, const QList<std::pair<QString, QString>> &extra)
    {
        QList<std::pair<QString, QString>> fields;
        for (const auto &[name, value] : QUrlQuery(authorizeUrl).queryItems(QUrl::FullyDecoded))
            fields.append({name, value});
        fields.append({QStringLiteral("step"), step});
        fields += extra;
        QUrl action = authorizeUrl;
        action.setQuery(QString());
        return postForm(action, fields);
    }

    // Signs in on the server's pages with an e-mail code and returns where the server redirected
    // to, without following it.
    Page approve(const QUrl &authorizeUrl, const QString &origin, const QString &email)
    {
        const Page page = get(authorizeUrl);
        if (page.status != 200)
            return page;
        const Page codePage =
            submitAuthorize(authorizeUrl, QStringLiteral("email"), {{QStringLiteral("email"), email}});
        if (codePage.status != 200)
            return codePage;
        return submitAuthorize(
            authorizeUrl, QStringLiteral("code"),
            {{QStringLiteral("email"), email}, {QStringLiteral("otp"), ApiClient(origin).latestCode(email)}});
    }

private:
    static QNetworkRequest request(const QUrl &url)
    {
        QNetworkRequest r(url);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return r;
    }

    static Page finish(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        Page page;
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        page.body = reply->readAll();
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty())
            page.location = reply->url().resolved(QUrl::fromEncoded(location));
        reply->deleteLater();
        return page;
    }

    QNetworkAccessManager m_network;
};

} // namespace vantu::testing
