#pragma once

// Names of everything kept on the device between runs.
namespace vantu::config::keys {
inline constexpr auto ACCESS_TOKEN = "access_token";
inline constexpr auto AUTH_TOKEN = "auth_token";
inline constexpr auto REFRESH_TOKEN = "refresh_token";
inline constexpr auto USER_DATA = "user_data";
inline constexpr auto THEME = "theme";
inline constexpr auto CHAT_ZOOM = "chat_zoom";
inline constexpr auto ACTIVE_ORG = "vantu_active_org";
inline constexpr auto LAST_CHANNEL = "vantu_chat_last_channel";
inline constexpr auto CHAT_SETTINGS = "vantu_chat_settings";
inline constexpr auto DESKTOP_OAUTH_CLIENT_ID = "vantu_desktop_oauth_client_id";
// An update that was installed and rolled back because it never showed its window: that exact
// version is never installed again.
inline constexpr auto UPDATE_FAILED_VERSION = "vantu_update_failed_version";
inline constexpr auto EMOJI_SUGGESTED = "epr_suggested";
// Held by the secret store rather than local storage: the server's refresh cookie jar.
inline constexpr auto COOKIE_JAR = "cookie_jar";
// Also in the secret store, written with the tokens: the id of the user they belong to.
inline constexpr auto TOKEN_USER = "vantu_token_user";
} // namespace vantu::config::keys
