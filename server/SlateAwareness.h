#pragma once

#include <Crdt.h>
#include <QString>

#include <cstdint>
#include <vector>

namespace vantu::server {

// One entry of an awareness update: a client's state (null when it left) at a clock.
struct AwarenessEntry
{
    uint64_t client = 0;
    uint64_t clock = 0;
    crdt::JsonValue state;
};

// Every entry of an awareness update, or an error when any of them cannot be read.
crdt::Result<std::vector<AwarenessEntry>> decodeAwarenessEntries(crdt::ByteView update);
crdt::Bytes encodeAwarenessEntries(const std::vector<AwarenessEntry> &entries);

// The state with the `user` its cursor is drawn with: {name, color, colorLight}, the name being
// the account's, whatever the client wrote. Colours the client chose are kept; without them one
// is picked from the user id, so each person keeps a colour.
crdt::JsonValue withAccountUser(crdt::JsonValue state, const QString &displayName, const QString &userId);

} // namespace vantu::server
