#pragma once

// Interface route paths shared by everything that navigates.
namespace vantu::config::routes {
inline constexpr auto LOGIN = "/login";
inline constexpr auto REGISTER = "/register";
inline constexpr auto ONBOARDING = "/onboarding";
inline constexpr auto CHAT = "/chat";
inline constexpr auto CHAT_PINNED = "/chat/pinned";
inline constexpr auto CHAT_DIRECTORY = "/chat/directory";
inline constexpr auto CHAT_DRAFTS = "/chat/drafts";
inline constexpr auto INVITE_PREFIX = "/invite/";
} // namespace vantu::config::routes
