#pragma once

#include "config/BuildSettings.h"

#include <QString>

// Server addresses and product constants.
namespace vantu::config {

inline constexpr auto APP_NAME = "Vantu Chat";
inline constexpr auto APP_VERSION_TEXT = build::APP_VERSION;
// Overrides the built-in API address, so tests and the demo can point the program at any server.
inline constexpr auto API_BASE_URL_ENV = "VANTU_API_BASE_URL";

// The addresses the running program uses, settled once at start and handed to the client core,
// which passes them on to everything that talks to the server.
struct ClientConfig
{
    QString apiBaseUrl; // no trailing slash
    QString webUrl;     // no trailing slash
    QString workspaceUrl;
    QString peopleUrl;

    // apiBaseUrl with its leading "http" replaced by "ws" ("https" becomes "wss").
    QString wsBaseUrl() const;

    // The build settings alone.
    static ClientConfig fromBuildSettings();
    // The build settings, with the API address taken from API_BASE_URL_ENV when that is set.
    static ClientConfig fromBuildAndEnvironment();
    // The build settings pointed at another API server.
    static ClientConfig forServer(const QString &apiBaseUrl);
};

// The built-in addresses, for parts constructed without a configuration (their owners set the
// configured address afterwards).
QString apiBaseUrl();
QString wsBaseUrl();
QString webUrl();
QString workspaceUrl();
QString peopleUrl();

// The replacement rule on its own, for callers that hold another origin.
QString toWebSocketOrigin(const QString &httpOrigin);

} // namespace vantu::config
