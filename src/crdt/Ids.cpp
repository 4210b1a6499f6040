/*
 * Reads and writes ids, state vectors and delete sets as sequences of variable-length unsigned
 * integers. A state vector is a count followed by (client, clock) pairs, highest client first. A
 * delete set is a client count, then for each client its id, its range count and its (clock,
 * length) pairs. DeleteSet::add collects ranges per client in arrival order, fusing only with that
 * client's last range; sortAndMerge sorts and fuses them. Every reader returns the first decoder
 * error it meets.
 */
#include "Ids.h"

#include <algorithm>

namespace vantu::crdt {

// The client and the clock are each one varuint, read in that order.
Result<Id> readId(Decoder &d)
{
    auto client = d.readVarUint();
    if (!client)
        return client.error();
    auto clock = d.readVarUint();
    if (!clock)
        return clock.error();
    return Id{*client, *clock};
}

void writeId(Encoder &e, Id id)
{
    e.writeVarUint(id.client);
    e.writeVarUint(id.clock);
}

void writeStateVector(Encoder &e, const StateVector &sv)
{
    e.writeVarUint(sv.size());
    // The reverse walk over the map writes the highest client id first.
    for (auto it = sv.rbegin(); it != sv.rend(); ++it) {
        e.writeVarUint(it->first);
        e.writeVarUint(it->second);
    }
}

Bytes encodeStateVector(const StateVector &sv)
{
    Encoder e;
    writeStateVector(e, sv);
    return e.take();
}

Result<StateVector> readStateVector(Decoder &d)
{
    auto n = d.readVarUint();
    if (!n)
        return n.error();
    StateVector sv;
    for (uint64_t i = 0; i < *n; ++i) {
        auto entry = readId(d);
        if (!entry)
            return entry.error();
        // A client that appears twice keeps its last clock.
        sv[entry->client] = entry->clock;
    }
    return sv;
}

Result<StateVector> decodeStateVector(ByteView bytes)
{
    Decoder d(bytes);
    auto sv = readStateVector(d);
    // Only this wrapper requires that all bytes be consumed; readStateVector leaves the decoder
    // positioned after the vector for callers that read further.
    if (sv && !d.atEnd())
        return Error{ErrorCode::TrailingData, "bytes after the state vector"};
    return sv;
}

void DeleteSet::add(uint64_t client, uint64_t clock, uint64_t length)
{
    // Zero-length ranges are dropped, so no stored range is empty.
    if (length == 0)
        return;
    auto &ranges = clients[client];
    // Only the client's last range is checked. (5,2) followed by (7,3) becomes (5,5), but (7,3)
    // followed by (5,2) stays as two ranges until sortAndMerge.
    if (!ranges.empty() && ranges.back().clock + ranges.back().length == clock) {
        ranges.back().length += length; // the common case: deleting left to right
        return;
    }
    ranges.push_back({clock, length});
}

void DeleteSet::sortAndMerge()
{
    for (auto &[client, ranges] : clients) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const DeleteRange &a, const DeleteRange &b) { return a.clock < b.clock; });
        size_t j = 0;
        for (size_t i = 1; i < ranges.size(); ++i) {
            DeleteRange &left = ranges[j];
            const DeleteRange &right = ranges[i];
            // This fuses touching or overlapping ranges. The max keeps a contained range from
            // shrinking its holder: (2,10) followed by (4,3) gives max(10, 4+3-2) = 10.
            if (left.clock + left.length >= right.clock)
                left.length = std::max(left.length, right.clock + right.length - left.clock);
            else
                ranges[++j] = right;
        }
        // The guard keeps an empty list from being resized to one element.
        if (!ranges.empty())
            ranges.resize(j + 1);
    }
}

bool DeleteSet::contains(Id id) const
{
    auto it = clients.find(id.client);
    if (it == clients.end())
        return false;
    // A linear scan, so the check does not depend on the ranges being sorted.
    for (const auto &r : it->second)
        if (id.clock >= r.clock && id.clock < r.clock + r.length)
            return true;
    return false;
}

void DeleteSet::write(Encoder &e) const
{
    e.writeVarUint(clients.size());
    // Clients are written by descending id, and each client's ranges in their stored order.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        e.writeVarUint(it->first);
        e.writeVarUint(it->second.size());
        for (const auto &r : it->second) {
            e.writeVarUint(r.clock);
            e.writeVarUint(r.length);
        }
    }
}

Result<DeleteSet> DeleteSet::read(Decoder &d)
{
    DeleteSet ds;
    auto n = d.readVarUint();
    if (!n)
        return n.error();
    for (uint64_t i = 0; i < *n; ++i) {
        auto client = d.readVarUint();
        if (!client)
            return client.error();
        auto count = d.readVarUint();
        if (!count)
            return count.error();
        for (uint64_t k = 0; k < *count; ++k) {
            auto clock = d.readVarUint();
            if (!clock)
                return clock.error();
            auto len = d.readVarUint();
            if (!len)
                return len.error();
            // The check is written as a subtraction so it cannot overflow itself, as clock + len
            // could.
            if (*len > MAX_SAFE_INTEGER - *clock)
                return Error{ErrorCode::Malformed, "delete range past 2^53"};
            // add fuses ranges that continue the previous one as they are read, and skips zero
            // lengths.
            ds.add(*client, *clock, *len);
        }
    }
    return ds;
}

} // namespace vantu::crdt
