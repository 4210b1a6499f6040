// Integration: placing remote structs (and local items) into the struct store and the type lists,
// deletes, collection of deleted content, and structs waiting for their dependencies.

#include "Doc_p.h"

#include <algorithm>
#include <unordered_set>

namespace vantu::crdt::detail {

namespace {

// Turns an item into a collected range. It keeps its id and length in the store, but its content,
// type, parent and links are dropped.
void makeGc(Item *it)
{
    it->content = Content{};
    it->content.kind = ContentKind::Gc;
    it->type.reset();
    it->parent = nullptr;
    it->parentSub = nullptr;
    it->left = it->right = nullptr;
    it->hasOrigin = it->hasRightOrigin = false;
    it->deleted = true; // a collected range counts as deleted everywhere
}

} // namespace

// Splits an item at diff. The right half's origin is the left half's last unit, so it always
// follows the left half, and it shares the right origin, parent, key and deleted flag. Example: an
// item at clock 4 of length 6 split at diff 2 gives 4..5 and 6..9, with the right half's origin at
// {client, 5}.
Item *DocImpl::split(Item *left, uint64_t diff)
{
    Item *right = pool.alloc();
    right->id = {left->id.client, left->id.clock + diff};
    right->length = left->length - diff;
    right->hasOrigin = true;
    right->origin = {left->id.client, left->id.clock + diff - 1};
    right->hasRightOrigin = left->hasRightOrigin;
    right->rightOrigin = left->rightOrigin;
    right->parent = left->parent;
    right->parentSub = left->parentSub;
    right->deleted = left->deleted;
    right->content = left->content.splitOff(diff, left->length);
    right->left = left;
    right->right = left->right;
    left->right = right;
    if (right->right)
        right->right->left = right;
    left->length = diff;
    txn.mergeStructs.push_back(right->id);
    // A key's map entry points at the last item of its chain, so splitting that last item moves
    // the entry to the right half.
    if (right->parentSub && !right->right && right->parent)
        right->parent->map[*right->parentSub] = right;
    // The right half goes into the client store right after the left one, which keeps the store in
    // clock order.
    auto &cs = clients[left->id.client];
    cs.insertAfter(cs.find(left->id.clock), right);
    return right;
}

// Returns the item that begins exactly at id, splitting if needed. It returns nullptr when the id
// is unknown. Collected ranges are never split, so they may begin earlier.
Item *DocImpl::cleanStart(Id id)
{
    Item *s = findItem(id);
    if (s && s->id.clock < id.clock && !s->isGc())
        return split(s, id.clock - s->id.clock);
    return s;
}

// Returns the part ending exactly at id. Example: an item at 4..9 with id 6 is split at 3, and the
// item now covering 4..6 is returned.
Item *DocImpl::cleanEnd(Id id)
{
    Item *s = findItem(id);
    if (s && id.clock != s->id.clock + s->length - 1 && !s->isGc())
        split(s, id.clock - s->id.clock + 1);
    return s;
}

void DocImpl::addStruct(Item *item)
{
    auto &cs = clients[item->id.client];
    // Records the client's clock before its first change in this transaction. deleteItem reads it
    // back through clockBefore.
    txn.noteClient(item->id.client, cs.nextClock());
    cs.append(item);
}

// Names a client whose referenced struct is not yet known. References to the struct's own client
// are not checked: that client's queue is integrated in clock order, and integratePending calls
// this only once the struct's start clock is reached.
std::optional<uint64_t> DocImpl::missingDependency(const DecodedStruct &s) const
{
    // Only the unknown tail of a partly known struct is integrated, right after its own head and
    // in the head's type: the head's left neighbour and written parent no longer matter.
    const bool tailOnly = s.id.clock < state(s.id.client);
    if (!tailOnly && s.origin && s.origin->client != s.id.client && s.origin->clock >= state(s.origin->client))
        return s.origin->client;
    if (s.rightOrigin && s.rightOrigin->client != s.id.client && s.rightOrigin->clock >= state(s.rightOrigin->client))
        return s.rightOrigin->client;
    if (!tailOnly && s.parentKind == ParentKind::Item && s.parentId.client != s.id.client &&
        s.parentId.clock >= state(s.parentId.client))
        return s.parentId.client;
    return std::nullopt;
}

Item *DocImpl::itemFromDecoded(DecodedStruct &s)
{
    Item *it = pool.alloc();
    it->id = s.id;
    it->length = s.length;
    it->content = std::move(s.content);
    if (it->isGc())
        return it;
    if (s.origin) {
        it->hasOrigin = true;
        it->origin = *s.origin;
    }
    if (s.rightOrigin) {
        it->hasRightOrigin = true;
        it->rightOrigin = *s.rightOrigin;
    }
    if (s.parentSub)
        it->parentSub = &*keys.insert(*s.parentSub).first;
    // Locate the neighbours the author saw; splitting makes their boundaries exact. For a partly
    // known struct the left neighbour of the unknown tail is its own head.
    const uint64_t known = state(it->id.client);
    const bool tailOnly = it->id.clock < known;
    if (tailOnly) {
        it->hasOrigin = true;
        it->origin = {it->id.client, known - 1};
    }
    const ParentKind parentKind = tailOnly ? ParentKind::None : s.parentKind;
    bool missing = false;
    if (it->hasOrigin) {
        it->left = cleanEnd(it->origin);
        missing = missing || !it->left;
        if (it->left)
            it->origin = it->left->lastId();
    }
    if (it->hasRightOrigin) {
        it->right = cleanStart(it->rightOrigin);
        missing = missing || !it->right;
        if (it->right)
            it->rightOrigin = it->right->id;
    }
    // An item with a missing or collected neighbour gets no parent, and integrate then stores it
    // as a collected range.
    const bool nextToGc = missing || (it->left && it->left->isGc()) || (it->right && it->right->isGc());
    if (nextToGc) {
        it->parent = nullptr;
    } else if (parentKind == ParentKind::None) {
        if (it->left) {
            it->parent = it->left->parent;
            it->parentSub = it->left->parentSub;
        } else if (it->right) {
            it->parent = it->right->parent;
            it->parentSub = it->right->parentSub;
        }
        // Neighbours in two different types cannot both be right; such an item is not placed.
        if (it->left && it->right && it->left->parent != it->right->parent)
            it->parent = nullptr;
    } else if (parentKind == ParentKind::Item) {
        Item *holder = findItem(s.parentId);
        // The holding item must still carry a live type. Otherwise the item gets no parent and is
        // collected.
        it->parent = (holder && !holder->isGc() && holder->type) ? holder->type.get() : nullptr;
    } else {
        it->parent = root(s.parentName);
    }
    return it;
}

// offset is the number of leading units already known. Those are cut off, and the rest is anchored
// right after the known head.
void DocImpl::integrate(Item *it, uint64_t offset)
{
    if (it->isGc()) {
        it->id.clock += offset;
        it->length -= offset;
        it->deleted = true;
        addStruct(it);
        return;
    }
    if (offset > 0) {
        it->id.clock += offset;
        it->left = cleanEnd({it->id.client, it->id.clock - 1});
        it->origin = it->left->lastId();
        it->hasOrigin = true;
        it->content = it->content.splitOff(offset, it->length);
        it->length -= offset;
    }
    Type *parent = it->parent;
    // Neighbours must live in the same type (and under the same key); input claiming otherwise
    // would splice one type's list into another's, so such an item is not placed.
    auto foreign = [&](const Item *n) {
        return n && !n->isGc() && (n->parent != parent || n->parentSub != it->parentSub);
    };
    // Once the neighbours are found to be in another type or key, the item is stored as a
    // collected range.
    if (foreign(it->left) || foreign(it->right))
        parent = nullptr;
    if (!parent) {
        makeGc(it);
        addStruct(it);
        return;
    }
    Item *left = it->left;
    Item *right = it->right;
    // Ordering is needed when something now sits between the author's neighbours: left's right is
    // not right, or there is no left and right is not first.
    if ((!left && (!right || right->left)) || (left && left->right != right)) {
        // Concurrent inserts at the same place: order them the same way on every replica.
        Item *o;
        if (left) {
            o = left->right;
        } else if (it->parentSub) {
            auto f = parent->map.find(*it->parentSub);
            o = f == parent->map.end() ? nullptr : f->second;
            while (o && o->left)
                o = o->left;
        } else {
            o = parent->start;
        }
        std::unordered_set<const Item *> seen;
        std::unordered_set<const Item *> conflicting;
        while (o && o != right) {
            seen.insert(o);
            conflicting.insert(o);
            if (sameOptionalId(it->hasOrigin, it->origin, o->hasOrigin, o->origin)) {
                if (o->id.client < it->id.client) {
                    left = o;
                    conflicting.clear();
                } else if (sameOptionalId(it->hasRightOrigin, it->rightOrigin, o->hasRightOrigin, o->rightOrigin)) {
                    break;
                }
            } else if (o->hasOrigin) {
                const Item *oo = findItem(o->origin);
                if (oo && seen.count(oo)) {
                    if (!conflicting.count(oo)) {
                        left = o;
                        conflicting.clear();
                    }
                } else {
                    break;
                }
            } else {
                break;
            }
            o = o->right;
        }
        it->left = left;
    }
    if (it->left) {
        it->right = it->left->right;
        it->left->right = it;
    } else {
        // Without a left neighbour, a key item goes before its chain's first item, and a list item
        // becomes the type's start.
        Item *r;
        if (it->parentSub) {
            auto f = parent->map.find(*it->parentSub);
            r = f == parent->map.end() ? nullptr : f->second;
            while (r && r->left)
                r = r->left;
        } else {
            r = parent->start;
            parent->start = it;
        }
        it->right = r;
    }
    if (it->right) {
        it->right->left = it;
    } else if (it->parentSub) {
        parent->map[*it->parentSub] = it;
        if (it->left)
            deleteItem(it->left); // the previous value of this key
    }
    // The type length counts only countable, non-deleted list items. Key items never count.
    if (!it->parentSub && it->countable() && !it->deleted)
        parent->length += it->length;
    addStruct(it);
    switch (it->content.kind) {
    case ContentKind::Deleted:
        txn.addDelete(it->id.client, it->id.clock, it->length);
        it->deleted = true;
        break;
    case ContentKind::Type:
        it->type = std::make_unique<Type>();
        it->type->item = it;
        break;
    case ContentKind::Format:
        parent->hasFormatting = true;
        break;
    default:
        break;
    }
    parent->invalidateCursor();
    parent->changed = true;
    // An item inserted into a deleted type, or a key item that is not its chain's last, is deleted
    // at once.
    if ((parent->item && parent->item->deleted) || (it->parentSub && it->right))
        deleteItem(it);
}

// Marks the item deleted, lowers its parent's length and records the range in the transaction. An
// item that is already deleted is left as it is. The contents of nested types are deleted too.
void DocImpl::deleteItem(Item *item)
{
    auto beforeClock = [this](uint64_t client) {
        const uint64_t *before = txn.clockBefore(client);
        return before ? *before : state(client);
    };
    auto mark = [this](Item *it) {
        if (it->parent) {
            if (!it->parentSub && it->countable())
                it->parent->length -= it->length;
            it->parent->invalidateCursor();
            it->parent->changed = true;
        }
        it->deleted = true;
        txn.addDelete(it->id.client, it->id.clock, it->length);
    };
    if (item->deleted)
        return;
    mark(item);
    if (!item->type)
        return;
    // Deleting a nested type deletes what it holds; an explicit stack keeps deep nesting safe.
    std::vector<Item *> work{item};
    while (!work.empty()) {
        Type *t = work.back()->type.get();
        work.pop_back();
        auto visit = [&](Item *c) {
            if (!c->deleted) {
                mark(c);
                if (c->type)
                    work.push_back(c);
            } else if (c->id.clock < beforeClock(c->id.client)) {
                txn.mergeStructs.push_back(c->id);
            }
        };
        for (Item *c = t->start; c; c = c->right)
            visit(c);
        for (auto &[key, c] : t->map)
            visit(c);
    }
}

// Replaces the item's content with Deleted. Every item inside its nested types becomes a collected
// range. dropped keeps the moved-out Types alive until return, so the raw pointers in work stay
// valid.
void DocImpl::gcItem(Item *item)
{
    if (item->type) {
        // Everything inside a collected type becomes a collected range.
        std::vector<std::unique_ptr<Type>> dropped;
        std::vector<Type *> work{item->type.get()};
        dropped.push_back(std::move(item->type));
        while (!work.empty()) {
            Type *t = work.back();
            work.pop_back();
            auto collect = [&](Item *c) {
                if (c->type) {
                    work.push_back(c->type.get());
                    dropped.push_back(std::move(c->type));
                }
                makeGc(c);
            };
            for (Item *c = t->start; c;) {
                Item *next = c->right;
                collect(c);
                c = next;
            }
            // A key chain is walked from its last value back through left links.
            for (auto &[key, v] : t->map) {
                for (Item *c = v; c;) {
                    Item *prev = c->left;
                    if (!c->isGc())
                        collect(c);
                    c = prev;
                }
            }
            t->start = nullptr;
            t->map.clear();
        }
    }
    item->content = Content{};
    item->content.kind = ContentKind::Deleted;
}

// Repeats passes until one integrates nothing. Clients start from the highest id. A dependency on
// another client's queued structs pushes that client onto the stack. A gap, or a dependency on a
// client already on the stack, blocks the client for the rest of the pass.
void DocImpl::integratePending()
{
    bool progress = true;
    while (progress && !pendingStructs.empty()) {
        progress = false;
        std::unordered_set<uint64_t> blocked;
        std::vector<uint64_t> order;
        for (auto it = pendingStructs.rbegin(); it != pendingStructs.rend(); ++it)
            order.push_back(it->first);
        for (uint64_t startClient : order) {
            if (blocked.count(startClient))
                continue;
            // Integrate a client's structs in order; when one needs another client's struct that this
            // batch holds, integrate that client first and come back.
            std::vector<uint64_t> stack{startClient};
            std::unordered_set<uint64_t> onStack{startClient};
            while (!stack.empty()) {
                const uint64_t c = stack.back();
                auto qit = pendingStructs.find(c);
                if (qit == pendingStructs.end() || qit->second.empty()) {
                    onStack.erase(c);
                    stack.pop_back();
                    continue;
                }
                auto &q = qit->second;
                // Each queue is ordered by clock, so begin is the earliest waiting struct.
                auto sit = q.begin();
                DecodedStruct &s = sit->second;
                const uint64_t st = state(c);
                if (s.id.clock + s.length <= st) {
                    q.erase(sit);
                    continue;
                }
                // The clocks between the known state and this struct have not arrived, so this
                // client waits.
                if (s.id.clock > st) {
                    blocked.insert(c);
                    onStack.erase(c);
                    stack.pop_back();
                    continue;
                }
                if (auto dep = missingDependency(s)) {
                    auto dq = pendingStructs.find(*dep);
                    const bool waiting = dq != pendingStructs.end() && !dq->second.empty() && !blocked.count(*dep) &&
                                         !onStack.count(*dep);
                    if (waiting) {
                        stack.push_back(*dep);
                        onStack.insert(*dep);
                    } else {
                        blocked.insert(c);
                        onStack.erase(c);
                        stack.pop_back();
                    }
                    continue;
                }
                Item *item = itemFromDecoded(s);
                q.erase(sit);
                // st - clock is the already known prefix, 0 for a wholly new struct.
                integrate(item, st - item->id.clock);
                progress = true;
            }
        }
        // Empty queues are erased, so an empty pendingStructs means nothing is waiting.
        for (auto it = pendingStructs.begin(); it != pendingStructs.end();)
            it = it->second.empty() ? pendingStructs.erase(it) : std::next(it);
    }
}

// Applies queued delete ranges up to each client's known state and keeps the rest for later.
// Example: with state 8, a range at 3 of length 10 deletes 3..7 and keeps 8..12 pending.
void DocImpl::applyPendingDeletes()
{
    if (pendingDeletes.empty())
        return;
    DeleteSet rest;
    DeleteSet todo = std::move(pendingDeletes);
    pendingDeletes = DeleteSet{};
    for (const auto &[client, ranges] : todo.clients) {
        const uint64_t st = state(client);
        for (const auto &r : ranges) {
            const uint64_t end = r.clock + r.length;
            if (r.clock >= st) {
                rest.add(client, r.clock, r.length);
                continue;
            }
            if (st < end)
                rest.add(client, st, end - st);
            auto &cs = clients[client];
            Item *s = cs.at(cs.find(r.clock));
            // Splitting makes the deletion start exactly at the range's first clock. A struct that
            // is already deleted needs no split.
            if (!s->deleted && s->id.clock < r.clock)
                s = split(s, r.clock - s->id.clock);
            for (;;) {
                if (s->id.clock >= end)
                    break;
                if (!s->deleted) {
                    if (end < s->id.clock + s->length)
                        split(s, end - s->id.clock);
                    deleteItem(s);
                }
                const uint64_t nextClock = s->id.clock + s->length;
                // Stops at the store's end, since later clocks were queued into rest above.
                if (nextClock >= cs.nextClock())
                    break;
                s = cs.at(cs.find(nextClock));
            }
        }
    }
    pendingDeletes = std::move(rest);
}

} // namespace vantu::crdt::detail
