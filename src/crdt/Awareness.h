#pragma once
// The awareness registry: every client's small JSON state (cursor, name…), each with a clock and
// the time it was last updated. Timers belong to the caller: run checkTimeouts() every
// AWARENESS_CHECK_INTERVAL_MS; the clock is injected so the rules can be tested without waiting.

#include "Json.h"
#include "Lib0.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vantu::crdt {

inline constexpr int64_t AWARENESS_OUTDATED_TIMEOUT_MS = 30000;
inline constexpr int64_t AWARENESS_RENEW_AFTER_MS = AWARENESS_OUTDATED_TIMEOUT_MS / 2;
inline constexpr int64_t AWARENESS_CHECK_INTERVAL_MS = AWARENESS_OUTDATED_TIMEOUT_MS / 10;

// Origins the registry itself reports changes with.
inline constexpr char AWARENESS_ORIGIN_LOCAL[] = "local";
inline constexpr char AWARENESS_ORIGIN_TIMEOUT[] = "timeout";

struct AwarenessChange
{
    std::vector<uint64_t> added;
    std::vector<uint64_t> updated;
    std::vector<uint64_t> removed;
    bool empty() const { return added.empty() && updated.empty() && removed.empty(); }
    std::vector<uint64_t> all() const;
};

class Awareness
{
public:
    using Clock = std::function<int64_t()>; // milliseconds
    // Every change, from any origin: what a provider forwards to the socket.
    using UpdateObserver = std::function<void(const AwarenessChange &, const void *origin)>;

    explicit Awareness(uint64_t clientId, Clock now = {});

    uint64_t clientId() const { return clientId_; }
    // The local state, or nullptr once it was set to null (the client is leaving).
    const JsonValue *localState() const;
    // nullopt stands for null: the removal peers see when this client leaves.
    void setLocalState(std::optional<JsonValue> state);
    void setLocalStateField(const std::string &key, JsonValue value);

    const std::map<uint64_t, JsonValue> &states() const { return states_; }
    std::optional<uint64_t> clockOf(uint64_t client) const;

    Bytes encodeUpdate(const std::vector<uint64_t> &clients) const;
    // All entries are checked before any is applied; a malformed update changes nothing.
    Status applyUpdate(ByteView update, const void *origin);
    void removeStates(const std::vector<uint64_t> &clients, const void *origin);
    // Drops every remote state (the socket closed): their cursors disappear.
    void removeRemoteStates(const void *origin);
    // Renews the local state when it is getting old and drops remote states that timed out.
    void checkTimeouts();

    uint64_t observeUpdates(UpdateObserver observer);
    void unobserveUpdates(uint64_t id);

private:
    struct Meta
    {
        uint64_t clock = 0;
        int64_t lastUpdated = 0;
    };
    void notifyListeners(const AwarenessChange &change, const void *origin);

    uint64_t clientId_;
    Clock now_;
    std::map<uint64_t, JsonValue> states_;
    std::map<uint64_t, Meta> meta_;
    std::vector<std::pair<uint64_t, UpdateObserver>> observers_;
    uint64_t nextObserverId_ = 1;
};

} // namespace vantu::crdt
