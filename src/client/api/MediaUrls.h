#pragma once

#include <QString>

#include <optional>

namespace vantu::api {

// API_BASE_URL + path, with the access token as the "token" query parameter when one is given
// (attachment loads cannot carry a header).
QString attachmentUrl(const QString &path, const QString &accessToken, const QString &baseUrl);

// Nothing for nothing or "", absolute "http…" addresses unchanged, else API_BASE_URL + path.
std::optional<QString> mediaUrl(const std::optional<QString> &path, const QString &baseUrl);

} // namespace vantu::api
