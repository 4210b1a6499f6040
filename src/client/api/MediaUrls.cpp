/*
 * Builds absolute media addresses by prefixing the base URL, and adds a percent-encoded token
 * query parameter to attachment paths when a token is given.
 */
#include "api/MediaUrls.h"

#include <QUrl>

namespace vantu::api {

QString attachmentUrl(const QString &path, const QString &accessToken, const QString &baseUrl)
{
    QString url = baseUrl + path;
    if (accessToken.isEmpty())
        return url;
    // A path that already has a query, such as /f?x=1, gets &token= instead.
    url += path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    url += QLatin1String("token=") + QString::fromLatin1(QUrl::toPercentEncoding(accessToken));
    return url;
}

std::optional<QString> mediaUrl(const std::optional<QString> &path, const QString &baseUrl)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    if (path->startsWith(QLatin1String("http")))
        return *path;
    return baseUrl + *path;
}

} // namespace vantu::api
