// Writing the store as updates: whole state, the diff for a state vector, and delete sets.

#include "Doc_p.h"

#include <algorithm>
#include <unordered_set>

namespace vantu::crdt::detail {

// Writes one struct starting offset units into the item. A collected range is written as tag 0 and
// its remaining length.
void DocImpl::writeItem(Encoder &e, const Item *item, uint64_t offset) const
{
    if (item->isGc()) {
        e.writeUint8(0);
        e.writeVarUint(item->length - offset);
        return;
    }
    const bool hasOrigin = offset > 0 || item->hasOrigin;
    // Writing from inside an item makes its origin the unit just before the offset. Example: an
    // item at clock 10 with offset 3 gets origin {client, 12}.
    const Id origin = offset > 0 ? Id{item->id.client, item->id.clock + offset - 1} : item->origin;
    // The info byte holds the content kind in its low 5 bits, 0x80 for an origin, 0x40 for a right
    // origin and 0x20 for a key.
    const uint8_t info = uint8_t((uint8_t(item->content.kind) & 0x1f) | (hasOrigin ? 0x80 : 0) |
                                 (item->hasRightOrigin ? 0x40 : 0) | (item->parentSub ? 0x20 : 0));
    e.writeUint8(info);
    if (hasOrigin) {
        e.writeVarUint(origin.client);
        e.writeVarUint(origin.clock);
    }
    if (item->hasRightOrigin) {
        e.writeVarUint(item->rightOrigin.client);
        e.writeVarUint(item->rightOrigin.clock);
    }
    // The parent is written only when no neighbour is: tag 0 then the holding item's id, or tag 1
    // then the root name.
    if (!hasOrigin && !item->hasRightOrigin) {
        const Type *parent = item->parent;
        if (parent->item) {
            e.writeVarUint(0);
            e.writeVarUint(parent->item->id.client);
            e.writeVarUint(parent->item->id.clock);
        } else {
            e.writeVarUint(1);
            e.writeVarString(std::string_view(parent->name));
        }
        if (item->parentSub)
            e.writeVarString(std::string_view(*item->parentSub));
    }
    item->content.write(e, offset, item->length);
}

// Writes one client group: the struct count, the client, the first clock, then the structs. The
// first struct is trimmed to start at fromClock. clients.at throws for an unknown client.
void DocImpl::writeStructs(Encoder &e, uint64_t client, uint64_t fromClock) const
{
    const auto &cs = clients.at(client);
    ClientStructs::Pos p = cs.find(fromClock);
    e.writeVarUint(cs.countFrom(p));
    e.writeVarUint(client);
    e.writeVarUint(fromClock);
    const Item *first = cs.at(p);
    writeItem(e, first, fromClock - first->id.clock);
    while (cs.next(p))
        writeItem(e, cs.at(p), 0);
}

// Only clients whose store reaches past the remote clock are written, starting from that clock.
// Groups go in descending client order, and their count is written first.
void DocImpl::writeClientsStructs(Encoder &e, const StateVector &remote) const
{
    std::vector<std::pair<uint64_t, uint64_t>> todo;
    for (const auto &[client, cs] : clients) {
        if (cs.empty())
            continue;
        auto r = remote.find(client);
        const uint64_t from = r == remote.end() ? 0 : r->second;
        if (cs.nextClock() > from)
            todo.emplace_back(client, from);
    }
    std::sort(todo.begin(), todo.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    e.writeVarUint(todo.size());
    for (const auto &[client, from] : todo)
        writeStructs(e, client, from);
}

namespace {

// Writes a still-pending decoded struct with the same layout as writeItem. The key bit is also
// kept when the struct's original info byte had it.
void writeDecodedStruct(Encoder &e, const DecodedStruct &s, uint64_t offset)
{
    if (s.isGc()) {
        e.writeUint8(0);
        e.writeVarUint(s.length - offset);
        return;
    }
    const bool hasOrigin = offset > 0 || s.origin.has_value();
    const Id origin = offset > 0 ? Id{s.id.client, s.id.clock + offset - 1} : s.origin.value_or(Id{});
    const bool writesParent = !hasOrigin && !s.rightOrigin;
    e.writeUint8(uint8_t((uint8_t(s.content.kind) & 0x1f) | (hasOrigin ? 0x80 : 0) | (s.rightOrigin ? 0x40 : 0) |
                         (s.parentSub || (s.info & 0x20) ? 0x20 : 0)));
    if (hasOrigin)
        writeId(e, origin);
    if (s.rightOrigin)
        writeId(e, *s.rightOrigin);
    if (writesParent) {
        if (s.parentKind == ParentKind::Item) {
            e.writeVarUint(0);
            writeId(e, s.parentId);
        } else {
            e.writeVarUint(1);
            e.writeVarString(std::string_view(s.parentName));
        }
        if (s.parentSub)
            e.writeVarString(std::string_view(*s.parentSub));
    }
    s.content.write(e, offset, s.length);
}

} // namespace

// Builds one group per client from store items followed by pending structs. Clock gaps between
// them are filled with Skip pieces, so a peer can read the group in clock order.
void DocImpl::writeStateWithPending(Encoder &e, const StateVector &remote) const
{
    struct Piece
    {
        const Item *item = nullptr;
        const DecodedStruct *pending = nullptr;
        uint64_t offset = 0;
        uint64_t skip = 0;
    };
    struct Group
    {
        uint64_t client;
        uint64_t firstClock;
        std::vector<Piece> pieces;
    };
    std::vector<uint64_t> ids;
    for (const auto &[client, cs] : clients)
        ids.push_back(client);
    // Clients that exist only in the pending queue still get a group.
    for (const auto &[client, q] : pendingStructs)
        if (!clients.count(client))
            ids.push_back(client);
    std::sort(ids.begin(), ids.end(), std::greater<>());
    std::vector<Group> groups;
    for (uint64_t client : ids) {
        auto r = remote.find(client);
        const uint64_t from = r == remote.end() ? 0 : r->second;
        Group g{client, from, {}};
        uint64_t cursor = from;
        auto cit = clients.find(client);
        if (cit != clients.end() && !cit->second.empty() && cit->second.nextClock() > from) {
            const auto &cs = cit->second;
            ClientStructs::Pos p = cs.find(from);
            g.pieces.push_back({cs.at(p), nullptr, from - cs.at(p)->id.clock, 0});
            while (cs.next(p))
                g.pieces.push_back({cs.at(p), nullptr, 0, 0});
            cursor = cs.nextClock();
        }
        if (auto pit = pendingStructs.find(client); pit != pendingStructs.end()) {
            for (const auto &[clock, s] : pit->second) {
                const uint64_t end = clock + s.length;
                // Pending parts already covered by the store or an earlier piece are dropped.
                // Example: with the cursor at 10, a pending struct at 8 of length 5 is written
                // from offset 2.
                if (end <= cursor)
                    continue;
                if (g.pieces.empty()) {
                    // A group holding only pending structs starts at the first pending clock that
                    // is not yet covered, instead of at the remote clock.
                    g.firstClock = std::max(clock, cursor);
                } else if (clock > cursor) {
                    // Example: the store ends at 10 and a pending struct starts at 14, so a skip
                    // of 4 is written first.
                    g.pieces.push_back({nullptr, nullptr, 0, clock - cursor});
                    cursor = clock;
                }
                const uint64_t start = std::max(clock, cursor);
                g.pieces.push_back({nullptr, &s, start - clock, 0});
                cursor = end;
            }
        }
        if (!g.pieces.empty())
            groups.push_back(std::move(g));
    }
    e.writeVarUint(groups.size());
    for (const auto &g : groups) {
        e.writeVarUint(g.pieces.size());
        e.writeVarUint(g.client);
        e.writeVarUint(g.firstClock);
        for (const auto &piece : g.pieces) {
            if (piece.item) {
                writeItem(e, piece.item, piece.offset);
            } else if (piece.pending) {
                writeDecodedStruct(e, *piece.pending, piece.offset);
            } else {
                e.writeUint8(uint8_t(ContentKind::Skip));
                e.writeVarUint(piece.skip);
            }
        }
    }
    // The delete set joins the store's deleted ranges with the ranges still pending, merged into
    // one sorted list.
    DeleteSet ds = deleteSetFromStore();
    for (const auto &[client, ranges] : pendingDeletes.clients)
        for (const auto &rg : ranges)
            ds.add(client, rg.clock, rg.length);
    ds.sortAndMerge();
    ds.write(e);
}

// Collects every item flagged deleted, which includes collected ranges, as makeGc sets that flag.
DeleteSet DocImpl::deleteSetFromStore() const
{
    DeleteSet ds;
    for (const auto &entry : clients) {
        const uint64_t client = entry.first;
        entry.second.forEach([&](const Item *s) {
            if (s->deleted)
                ds.add(client, s->id.clock, s->length);
        });
    }
    return ds;
}

} // namespace vantu::crdt::detail
