/*
 * Holds per-client presence states as JSON values, each paired with a clock and a last-update
 * time. Local changes raise this client's clock and notify observers with the local origin.
 * encodeUpdate serialises chosen clients, and applyUpdate accepts only entries newer than what is
 * known. checkTimeouts renews the local state and drops remote states that have gone silent.
 * Metadata is kept after a state is removed, so older clocks stay rejected.
 */
#include "Awareness.h"

#include <algorithm>
#include <chrono>

namespace vantu::crdt {

std::vector<uint64_t> AwarenessChange::all() const
{
    // Client ids come in the order added, updated, removed.
    std::vector<uint64_t> out = added;
    out.insert(out.end(), updated.begin(), updated.end());
    out.insert(out.end(), removed.begin(), removed.end());
    return out;
}

Awareness::Awareness(uint64_t clientId, Clock now)
    : clientId_(clientId)
    , now_(std::move(now))
{
    if (!now_)
        now_ = [] {
            using namespace std::chrono;
            return int64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        };
    // The local state starts as an empty object, so localState is non-null until it is removed.
    setLocalState(JsonValue::object());
}

const JsonValue *Awareness::localState() const
{
    auto it = states_.find(clientId_);
    return it == states_.end() ? nullptr : &it->second;
}

void Awareness::setLocalState(std::optional<JsonValue> state)
{
    auto meta = meta_.find(clientId_);
    // Each local set raises the clock by one; the first set uses clock 0.
    const uint64_t clock = meta == meta_.end() ? 0 : meta->second.clock + 1;
    auto prev = states_.find(clientId_);
    const bool hadState = prev != states_.end();
    AwarenessChange change;
    if (!state) {
        if (hadState)
            states_.erase(prev);
        // Removal is reported even when there was no state to erase.
        change.removed.push_back(clientId_);
    } else {
        (hadState ? change.updated : change.added).push_back(clientId_);
        states_[clientId_] = std::move(*state);
    }
    // Metadata is written on removal too, so the clock keeps rising for the next announcement.
    meta_[clientId_] = {clock, now_()};
    notifyListeners(change, AWARENESS_ORIGIN_LOCAL);
}

void Awareness::setLocalStateField(const std::string &key, JsonValue value)
{
    const JsonValue *current = localState();
    // Once the local state is gone, setting a field does nothing.
    if (!current)
        return;
    JsonValue next = *current;
    next.set(key, std::move(value));
    setLocalState(std::move(next));
}

std::optional<uint64_t> Awareness::clockOf(uint64_t client) const
{
    auto it = meta_.find(client);
    if (it == meta_.end())
        return std::nullopt;
    return it->second.clock;
}

Bytes Awareness::encodeUpdate(const std::vector<uint64_t> &clients) const
{
    Encoder e;
    e.writeVarUint(clients.size());
    for (uint64_t client : clients) {
        auto st = states_.find(client);
        auto meta = meta_.find(client);
        e.writeVarUint(client);
        e.writeVarUint(meta == meta_.end() ? 0 : meta->second.clock);
        // A client without a state goes out as the JSON text "null", which applyUpdate reads as
        // removal.
        e.writeVarString(st == states_.end() ? std::string("null") : st->second.serialize());
    }
    return e.take();
}

Status Awareness::applyUpdate(ByteView update, const void *origin)
{
    struct Entry
    {
        uint64_t client;
        uint64_t clock;
        JsonValue state;
    };
    std::vector<Entry> entries;
    // All entries are decoded before any state changes, so a malformed update leaves the registry
    // as it was.
    Decoder d(update);
    auto n = d.readVarUint();
    if (!n)
        return n.error();
    for (uint64_t i = 0; i < *n; ++i) {
        auto client = d.readVarUint();
        if (!client)
            return client.error();
        auto clock = d.readVarUint();
        if (!clock)
            return clock.error();
        auto text = d.readVarString();
        if (!text)
            return text.error();
        auto state = JsonValue::parse(*text);
        if (!state)
            return state.error();
        entries.push_back({*client, *clock, std::move(*state)});
    }
    const int64_t now = now_();
    AwarenessChange change;
    for (auto &e : entries) {
        auto meta = meta_.find(e.client);
        const bool known = meta != meta_.end();
        const uint64_t currClock = known ? meta->second.clock : 0;
        const bool isNull = e.state.isNull();
        const bool hasState = states_.count(e.client) > 0;
        // An entry is taken when its clock is newer. An equal-clock null also counts when it
        // removes a held state: with known clock 4, a non-null entry at clock 4 is skipped, while
        // a null one removes the state.
        if (!(currClock < e.clock || (currClock == e.clock && isNull && hasState)))
            continue;
        uint64_t clock = e.clock;
        // A peer dropped us, but we are still here: our state stays and goes out again with a
        // newer clock. Reported as updated, so the provider re-announces it and nobody who
        // watches the registry sees this client leave.
        const bool ownStateKept = isNull && e.client == clientId_ && localState();
        if (ownStateKept)
            ++clock;
        else if (isNull)
            states_.erase(e.client);
        else
            states_[e.client] = std::move(e.state);
        meta_[e.client] = {clock, now};
        // An unknown client arriving as null is not reported at all.
        if (ownStateKept)
            change.updated.push_back(e.client);
        else if (!known && !isNull)
            change.added.push_back(e.client);
        else if (known && isNull)
            change.removed.push_back(e.client);
        else if (!isNull)
            change.updated.push_back(e.client);
    }
    if (!change.empty())
        notifyListeners(change, origin);
    return {};
}

void Awareness::removeStates(const std::vector<uint64_t> &clients, const void *origin)
{
    AwarenessChange change;
    for (uint64_t client : clients) {
        auto it = states_.find(client);
        if (it == states_.end())
            continue;
        states_.erase(it);
        if (client == clientId_) {
            // This client's clock is raised so that the removal is newer than its last sent state;
            // remote clocks stay as they were.
            Meta &m = meta_[client];
            m = {m.clock + 1, now_()};
        }
        change.removed.push_back(client);
    }
    if (!change.empty())
        notifyListeners(change, origin);
}

void Awareness::removeRemoteStates(const void *origin)
{
    std::vector<uint64_t> remote;
    for (const auto &[client, _] : states_)
        if (client != clientId_)
            remote.push_back(client);
    removeStates(remote, origin);
}

void Awareness::checkTimeouts()
{
    const int64_t now = now_();
    if (const JsonValue *local = localState()) {
        // Once AWARENESS_RENEW_AFTER_MS has passed since the last local update, the same state is
        // re-set to refresh the clock and timestamp.
        if (now - meta_[clientId_].lastUpdated >= AWARENESS_RENEW_AFTER_MS)
            setLocalState(*local); // heartbeat: same state, next clock
    }
    std::vector<uint64_t> outdated;
    for (const auto &[client, m] : meta_)
        if (client != clientId_ && now - m.lastUpdated >= AWARENESS_OUTDATED_TIMEOUT_MS && states_.count(client))
            outdated.push_back(client);
    if (!outdated.empty())
        removeStates(outdated, AWARENESS_ORIGIN_TIMEOUT);
}

uint64_t Awareness::observeUpdates(UpdateObserver observer)
{
    const uint64_t id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void Awareness::unobserveUpdates(uint64_t id)
{
    observers_.erase(
        std::remove_if(observers_.begin(), observers_.end(), [id](const auto &o) { return o.first == id; }),
        observers_.end());
}

void Awareness::notifyListeners(const AwarenessChange &change, const void *origin)
{
    // Observers are iterated over a copy, so a callback may add or remove observers during
    // notification.
    auto current = observers_;
    for (const auto &[id, fn] : current)
        fn(change, origin);
}

} // namespace vantu::crdt
