/*
 * Builds the client's server addresses from the compiled-in build settings and optionally
 * overrides only the API address from an environment variable. The free functions rebuild from the
 * build settings alone, so they never see that override.
 */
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

QString ClientConfig::wsBaseUrl() const
{
    return toWebSocketOrigin(apiBaseUrl);
}

ClientConfig ClientConfig::fromBuildSettings()
{
    // Only the API and web addresses are stripped; the workspace and people addresses stay as
    // built.
    return {withoutTrailingSlash(QString::fromUtf8(build::API_BASE_URL)),
            withoutTrailingSlash(QString::fromUtf8(build::WEB_URL)), QString::fromUtf8(build::WORKSPACE_URL),
            QString::fromUtf8(build::PEOPLE_URL)};
}

ClientConfig ClientConfig::fromBuildAndEnvironment()
{
    const QString fromEnv = qEnvironmentVariable(API_BASE_URL_ENV).trimmed();
    // A variable holding only whitespace counts as unset.
    return fromEnv.isEmpty() ? fromBuildSettings() : forServer(fromEnv);
}

ClientConfig ClientConfig::forServer(const QString &apiBaseUrl)
{
    ClientConfig config = fromBuildSettings();
    config.apiBaseUrl = withoutTrailingSlash(apiBaseUrl.trimmed());
    return config;
}

QString apiBaseUrl()
{
    return ClientConfig::fromBuildSettings().apiBaseUrl;
}

QString toWebSocketOrigin(const QString &httpOrigin)
{
    if (httpOrigin.startsWith(QLatin1String("http")))
        return QLatin1String("ws") + httpOrigin.mid(4);
    return httpOrigin;
}

QString wsBaseUrl()
{
    return ClientConfig::fromBuildSettings().wsBaseUrl();
}
QString webUrl()
{
    return ClientConfig::fromBuildSettings().webUrl;
}
QString workspaceUrl()
{
    return ClientConfig::fromBuildSettings().workspaceUrl;
}
QString peopleUrl()
{
    return ClientConfig::fromBuildSettings().peopleUrl;
}

} // namespace vantu::config
