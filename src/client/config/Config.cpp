#include "config/Config.h"

#include "config/BuildSettings.h"

namespace vantu::config {

namespace {
QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}
} // namespace

QString apiBaseUrl()
{
    const QString fromEnv = qEnvironmentVariable(API_BASE_URL_ENV).trimmed();
    return withoutTrailingSlash(fromEnv.isEmpty() ? QString::fromUtf8(build::API_BASE_URL) : fromEnv);
}

QString toWebSocketOrigin(const QString &httpOrigin)
{
    if (httpOrigin.startsWith(QLatin1String("http")))
        return QLatin1String("ws") + httpOrigin.mid(4);
    return httpOrigin;
}

QString wsBaseUrl()
{
    return toWebSocketOrigin(apiBaseUrl());
}
QString webUrl()
{
    return withoutTrailingSlash(QString::fromUtf8(build::WEB_URL));
}
QString workspaceUrl()
{
    return QString::fromUtf8(build::WORKSPACE_URL);
}
QString peopleUrl()
{
    return QString::fromUtf8(build::PEOPLE_URL);
}

} // namespace vantu::config
