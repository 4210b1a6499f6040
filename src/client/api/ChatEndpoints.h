#pragma once

#include <QString>

#include <functional>

namespace vantu::api {

class QueryCache;

// The signed-in user's id, read when an endpoint needs it (star and mute patch only themselves).
using MyUserId = std::function<QString()>;

// Sign-in, the user, notifications, organisations, members, presence, roles and invitations.
void addIdentityEndpoints(QueryCache &cache);
// Channels, members, messages, threads, reactions, pins, attachments, search and code sessions.
void addMessagingEndpoints(QueryCache &cache, MyUserId myUserId);
// Both catalogues.
void addChatEndpoints(QueryCache &cache, MyUserId myUserId);

} // namespace vantu::api
