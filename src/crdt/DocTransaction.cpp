// Transactions: fusing neighbours afterwards (as peers do, so encodings match byte for byte) and
// emitting one update per transaction to the observers.

#include "Doc_p.h"

#include <algorithm>
#include <unordered_set>

namespace vantu::crdt::detail {

namespace {

// Only these content kinds may be fused with a neighbour of the same kind; any other kind keeps
// each item separate.
bool fusableKind(ContentKind k)
{
    return k == ContentKind::String || k == ContentKind::Deleted || k == ContentKind::Any || k == ContentKind::Json;
}

} // namespace

// Two GC ranges fuse whenever their deleted flags match. Two items fuse only if each of these
// holds: they are neighbours in the sequence (left->right == right); right's origin is left's last
// id; they have the same right origin and the same client; their clocks are contiguous; and they
// share one fusable kind. Example: left has clock 5 and length 3, so right must start at clock 8
// with origin at clock 7.
bool DocImpl::mergeable(const Item *left, const Item *right) const
{
    if (left->isGc() != right->isGc() || left->deleted != right->deleted)
        return false;
    if (left->isGc())
        return true;
    return right->hasOrigin && right->origin == left->lastId() && left->right == right &&
           sameOptionalId(left->hasRightOrigin, left->rightOrigin, right->hasRightOrigin, right->rightOrigin) &&
           left->id.client == right->id.client && left->id.clock + left->length == right->id.clock &&
           left->content.kind == right->content.kind && fusableKind(left->content.kind);
}

// Folds the struct at pos into its left neighbour in the client store, and keeps folding while the
// pair stays mergeable, freeing each absorbed item. It returns how many fusions happened and the
// position of the surviving struct, which callers continue from.
DocImpl::MergeResult DocImpl::mergeWithLefts(ClientStructs &cs, ClientStructs::Pos pos)
{
    Item *right = cs.at(pos);
    size_t merged = 0;
    ClientStructs::Pos lp = pos;
    // prev fails at the first struct, which has nothing to its left, and that ends the loop.
    while (cs.prev(lp)) {
        Item *left = cs.at(lp);
        if (!mergeable(left, right))
            break;
        if (!left->isGc()) {
            Type *t = left->parent;
            if (t) {
                // The cached cursor must not point at an item about to be freed. cursorIndex
                // counted the live units before right, and those include left when left is live.
                // Example: left is live with length 3 and the cursor sits at right with index 10,
                // so it moves to left with index 7.
                if (t->cursorItem == right) {
                    t->cursorItem = left;
                    if (left->live())
                        t->cursorIndex -= left->length;
                }
                // A map key whose current value is right would dangle after the free, so it is
                // pointed at the survivor.
                if (right->parentSub) {
                    auto f = t->map.find(*right->parentSub);
                    if (f != t->map.end() && f->second == right)
                        f->second = left;
                }
            }
            // The content is joined, then the sequence links are rewired around right so it leaves
            // the doubly linked list.
            left->content.tryAppend(right->content);
            left->right = right->right;
            if (left->right)
                left->right->left = left;
        }
        // The length grows for GC ranges too, although their content is never appended.
        left->length += right->length;
        cs.erase(pos);
        pool.free(right);
        // The survivor becomes the new right, so the next round tests it against its own left
        // neighbour.
        right = left;
        pos = lp;
        ++merged;
    }
    return {merged, pos};
}

// Sorts the transaction's deletions by client, then by clock, and fuses touching or overlapping
// entries in place. deletedHere's binary search and commit's grouping by client both depend on
// this order. Example: (c,4,2) and (c,6,3) become (c,4,5); then (c,5,1) leaves length max(5,
// 5+1-4) = 5.
void DocImpl::normalizeDeleteSet()
{
    auto &ds = txn.deleteSet;
    std::sort(ds.begin(), ds.end(), [](const DeleteEntry &a, const DeleteEntry &b) {
        return a.client != b.client ? a.client < b.client : a.clock < b.clock;
    });
    // j indexes the last kept entry, and unmerged entries are compacted down behind it.
    size_t j = 0;
    for (size_t i = 1; i < ds.size(); ++i) {
        DeleteEntry &l = ds[j];
        if (l.client == ds[i].client && l.clock + l.length >= ds[i].clock)
            l.length = std::max(l.length, ds[i].clock + ds[i].length - l.clock);
        else
            ds[++j] = ds[i];
    }
    // This guard is needed because resizing an empty vector to j + 1 would create an entry.
    if (!ds.empty())
        ds.resize(j + 1);
}

// upper_bound finds the first entry starting after the item's id; the entry before it is the last
// one starting at or before the id. The item was deleted here if its first clock falls inside that
// entry's range.
bool DocImpl::deletedHere(const Item *item) const
{
    const auto &ds = txn.deleteSet;
    auto it = std::upper_bound(ds.begin(), ds.end(), item->id, [](const Id &id, const DeleteEntry &e) {
        return id.client != e.client ? id.client < e.client : id.clock < e.clock;
    });
    if (it == ds.begin())
        return false;
    --it;
    return it->client == item->id.client && item->id.clock < it->clock + it->length;
}

// Derives the type's change by walking its items. An item is new if its clock is at or past its
// client's clock before the transaction. An old item that was deleted in this transaction yields a
// Delete, and any other live old item yields a Retain. Items created and deleted in the same
// transaction, and items deleted earlier, yield nothing. Example: "ab" with "X" inserted after a
// gives Retain 1 and Insert "X"; the Retain for b is then dropped as trailing.
std::vector<TextDelta> DocImpl::deltaOf(const Type *t) const
{
    std::vector<TextDelta> delta;
    auto push = [&](TextDelta::Op op, uint64_t length, std::u16string_view text) {
        // Text and non-text inserts stay apart: an embed is one unit without characters.
        const bool sameKind =
            op != TextDelta::Op::Insert || (!delta.empty() && delta.back().text.empty() == text.empty());
        if (!delta.empty() && delta.back().op == op && sameKind) {
            delta.back().length += length;
            delta.back().text += text;
        } else {
            delta.push_back({op, length, std::u16string(text)});
        }
    };
    for (const Item *it = t->start; it; it = it->right) {
        if (!it->countable())
            continue;
        // This is null when the client's clock did not move, so none of that client's items can be
        // new.
        const uint64_t *before = txn.clockBefore(it->id.client);
        const bool added = before && it->id.clock >= *before;
        const bool deletedNow = it->deleted && deletedHere(it);
        if (added && !it->deleted)
            push(TextDelta::Op::Insert, it->length,
                 it->content.kind == ContentKind::String ? std::u16string_view(it->content.text)
                                                         : std::u16string_view());
        else if (!added && deletedNow)
            push(TextDelta::Op::Delete, it->length, {});
        else if (!added && !it->deleted)
            push(TextDelta::Op::Retain, it->length, {});
    }
    if (!delta.empty() && delta.back().op == TextDelta::Op::Retain)
        delta.pop_back();
    return delta;
}

// Runs after the text deltas are read. It first drops the content of deleted items, then fuses
// neighbours in three sweeps: around each deleted range, across each client's newly written
// structs, and at recorded split points.
void DocImpl::cleanup()
{
    const auto &ds = txn.deleteSet;

    // Deleted content is dropped; the tombstone and its ids stay.
    for (const auto &r : ds) {
        auto &cs = clients[r.client];
        ClientStructs::Pos p = cs.find(r.clock);
        // The walk starts at the struct containing the range's first clock and stops at the first
        // struct past the range.
        do {
            Item *s = cs.at(p);
            if (s->id.clock >= r.clock + r.length)
                break;
            if (!s->isGc() && s->deleted)
                gcItem(s);
        } while (cs.next(p));
    }
    // Fuse neighbours as peers do, so full-state encodings come out byte for byte the same.
    for (size_t i = ds.size(); i-- > 0;) {
        const auto &r = ds[i];
        auto &cs = clients[r.client];
        if (cs.size() < 2)
            continue;
        // This starts one past the range's last struct, so the struct just after the range can
        // also fuse into it. If no struct follows, p stays on the last struct.
        ClientStructs::Pos p = cs.find(r.clock + r.length - 1);
        cs.next(p);
        // Stops at the first struct, which has no left neighbour, or once p has moved before the
        // range.
        while (!cs.isFirst(p) && cs.at(p)->id.clock >= r.clock) {
            p = mergeWithLefts(cs, p).survivor;
            if (!cs.prev(p))
                break;
        }
    }
    for (const auto &[client, before] : txn.beforeState) {
        auto &cs = clients[client];
        // Skips clients whose clock did not actually advance, and stores with fewer than two
        // structs, where nothing can fuse.
        if (cs.nextClock() == before || cs.size() < 2)
            continue;
        ClientStructs::Pos fp = cs.find(before);
        // If the first new struct is the store's first, the sweep begins at its successor, since
        // the first struct has nothing to its left.
        if (cs.isFirst(fp))
            cs.next(fp);
        const uint64_t firstClock = cs.at(fp)->id.clock;
        ClientStructs::Pos p = cs.last();
        while (!cs.isFirst(p) && cs.at(p)->id.clock >= firstClock) {
            p = mergeWithLefts(cs, p).survivor;
            if (!cs.prev(p))
                break;
        }
    }
    for (size_t i = txn.mergeStructs.size(); i-- > 0;) {
        const Id id = txn.mergeStructs[i];
        auto &cs = clients[id.client];
        ClientStructs::Pos p = cs.find(id.clock);
        ClientStructs::Pos q = p;
        // A result above 1 means the struct after the split point fused past it into the struct on
        // its left as well, so that split is already healed. Otherwise p is still valid and is
        // tried against its own left.
        if (cs.next(q) && mergeWithLefts(cs, q).merged > 1)
            continue;
        if (!cs.isFirst(p))
            mergeWithLefts(cs, p);
    }
}

// Returns true if any queued struct is held back by a dependency on this client's clocks;
// missingDependency is empty for structs that wait on nothing.
bool DocImpl::pendingWaitsFor(uint64_t client) const
{
    for (const auto &[c, queue] : pendingStructs)
        for (const auto &[clock, st] : queue)
            if (missingDependency(st) == client)
                return true;
    return false;
}

void DocImpl::renewClientId()
{
    clientId = randomClientId();
}

// Nested begins join the outer transaction. Only the outermost one clears the state and records
// origin. A non-local nested call marks the whole transaction non-local.
void DocImpl::begin(const void *origin, bool local)
{
    if (txnDepth++ == 0) {
        txn.clear();
        txn.origin = origin;
        txn.local = local;
    } else if (!local) {
        txn.local = false;
    }
}

// Only the outermost commit does work, in this order: normalize the delete set, collect text
// deltas, clean up, check whether another writer uses our client id, notify text observers, and
// finally encode one update and pass it to update observers.
void DocImpl::commit()
{
    if (--txnDepth > 0)
        return;
    normalizeDeleteSet();
    // Text changes are read before deleted content is dropped and neighbours are fused.
    std::vector<std::pair<Type *, std::vector<TextDelta>>> textEvents;
    for (auto &[name, t] : roots) {
        // Deltas are built only for changed root types that have observers, but the changed flag
        // is reset on every root.
        if (t->changed && !t->observers.empty()) {
            auto delta = deltaOf(t.get());
            if (!delta.empty())
                textEvents.emplace_back(t.get(), std::move(delta));
        }
        t->changed = false;
    }
    cleanup();
    bool ownChanged = false;
    bool structsChanged = false;
    for (const auto &[client, before] : txn.beforeState) {
        if (state(client) != before) {
            structsChanged = true;
            if (client == clientId)
                ownChanged = true;
        }
    }
    // Someone else writes with our id (their structs arrived, wait for their predecessors, or
    // others refer to clocks of ours we never wrote): never write with it again, or our next
    // edits would take clocks that are theirs.
    if (!txn.local && (ownChanged || pendingStructs.count(clientId) || pendingWaitsFor(clientId)))
        renewClientId();
    const void *origin = txn.origin;
    for (auto &[t, delta] : textEvents) {
        // Iterating a copy means a callback that changes this type's observer list does not
        // disturb the loop.
        auto current = t->observers;
        for (const auto &[id, fn] : current)
            fn(delta, origin);
    }
    // No update is built when nobody listens, or when neither structs nor deletions changed.
    if (observers.empty() || (!structsChanged && txn.deleteSet.empty()))
        return;
    Encoder e;
    auto changed = txn.beforeState;
    // Sorting puts clients in descending id order, the same order DeleteSet::write uses.
    std::sort(changed.begin(), changed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    size_t count = 0;
    // The count is computed first because the encoding puts the number of clients before their
    // structs.
    for (const auto &[client, before] : changed)
        count += state(client) > before ? 1 : 0;
    e.writeVarUint(count);
    for (const auto &[client, before] : changed)
        if (state(client) > before)
            writeStructs(e, client, before);
    const auto &ds = txn.deleteSet;
    size_t clientCount = 0;
    // The set is sorted by client, so each change of client starts a new group.
    for (size_t i = 0; i < ds.size(); ++i)
        clientCount += (i == 0 || ds[i].client != ds[i - 1].client) ? 1 : 0;
    e.writeVarUint(clientCount);
    // Groups are walked from the end so clients come out by descending id, while ranges within a
    // group stay in ascending clock order.
    for (size_t end = ds.size(); end > 0;) {
        size_t start = end;
        while (start > 0 && ds[start - 1].client == ds[end - 1].client)
            --start;
        e.writeVarUint(ds[start].client);
        e.writeVarUint(end - start);
        for (size_t i = start; i < end; ++i) {
            e.writeVarUint(ds[i].clock);
            e.writeVarUint(ds[i].length);
        }
        end = start;
    }
    const Bytes update = e.take();
    auto current = observers; // observers may subscribe or unsubscribe while being called
    for (const auto &o : current)
        o.fn(update, origin);
}

} // namespace vantu::crdt::detail
