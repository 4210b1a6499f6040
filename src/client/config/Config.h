#pragma once

#include "config/BuildSettings.h"

#include <QString>

// Server addresses and product constants. API_BASE_URL is a build setting that the environment
// variable VANTU_API_BASE_URL may override, so tests and the demo can point at any server.
namespace vantu::config {

inline constexpr auto APP_NAME = "Vantu Chat";
inline constexpr auto APP_VERSION_TEXT = build::APP_VERSION;
inline constexpr auto API_BASE_URL_ENV = "VANTU_API_BASE_URL";

QString apiBaseUrl();
// apiBaseUrl() with its leading "http" replaced by "ws" ("https" becomes "wss").
QString wsBaseUrl();
QString webUrl();
QString workspaceUrl();
QString peopleUrl();

// The replacement rule on its own, for callers that hold another origin.
QString toWebSocketOrigin(const QString &httpOrigin);

} // namespace vantu::config
