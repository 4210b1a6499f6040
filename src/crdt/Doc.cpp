#include "Doc_p.h"
#include "Text.h"

#include <algorithm>
#include <random>
#include <unordered_set>

namespace vantu::crdt {

namespace detail {

namespace {

bool sameOptionalId(bool hasA, Id a, bool hasB, Id b) { return hasA == hasB && (!hasA || a == b); }

uint64_t randomClientId()
{
    std::random_device rd;
    return uint64_t(rd()) & 0xffffffffu;
}

void makeGc(Item* it)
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

bool fusableKind(ContentKind k)
{
    return k == ContentKind::String || k == ContentKind::Deleted || k == ContentKind::Any || k == ContentKind::Json;
}

} // namespace

DocImpl::~DocImpl() = default;

Type* DocImpl::root(std::string_view name)
{
    auto it = roots.find(std::string(name));
    if (it != roots.end())
        return it->second.get();
    auto t = std::make_unique<Type>();
    t->name = std::string(name);
    Type* raw = t.get();
    roots.emplace(std::string(name), std::move(t));
    return raw;
}

uint64_t DocImpl::state(uint64_t client) const
{
    auto it = clients.find(client);
    return it == clients.end() ? 0 : it->second.nextClock();
}

StateVector DocImpl::stateVector() const
{
    StateVector sv;
    for (const auto& [client, cs] : clients)
        if (!cs.empty())
            sv[client] = cs.nextClock();
    return sv;
}

Item* DocImpl::findItem(Id id) const
{
    auto it = clients.find(id.client);
    if (it == clients.end() || id.clock >= it->second.nextClock())
        return nullptr;
    return it->second.at(it->second.find(id.clock));
}

Item* DocImpl::split(Item* left, uint64_t diff)
{
    Item* right = pool.alloc();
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
    if (right->parentSub && !right->right && right->parent)
        right->parent->map[*right->parentSub] = right;
    auto& cs = clients[left->id.client];
    cs.insertAfter(cs.find(left->id.clock), right);
    return right;
}

Item* DocImpl::cleanStart(Id id)
{
    Item* s = findItem(id);
    if (s && s->id.clock < id.clock && !s->isGc())
        return split(s, id.clock - s->id.clock);
    return s;
}

Item* DocImpl::cleanEnd(Id id)
{
    Item* s = findItem(id);
    if (s && id.clock != s->id.clock + s->length - 1 && !s->isGc())
        split(s, id.clock - s->id.clock + 1);
    return s;
}

void DocImpl::addStruct(Item* item)
{
    auto& cs = clients[item->id.client];
    txn.noteClient(item->id.client, cs.nextClock());
    cs.append(item);
}

std::optional<uint64_t> DocImpl::missingDependency(const DecodedStruct& s) const
{
    if (s.origin && s.origin->client != s.id.client && s.origin->clock >= state(s.origin->client))
        return s.origin->client;
    if (s.rightOrigin && s.rightOrigin->client != s.id.client && s.rightOrigin->clock >= state(s.rightOrigin->client))
        return s.rightOrigin->client;
    if (s.parentKind == ParentKind::Item && s.parentId.client != s.id.client && s.parentId.clock >= state(s.parentId.client))
        return s.parentId.client;
    return std::nullopt;
}

Item* DocImpl::itemFromDecoded(DecodedStruct& s)
{
    Item* it = pool.alloc();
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
    // Locate the neighbours the author saw; splitting makes their boundaries exact.
    if (it->hasOrigin) {
        it->left = cleanEnd(it->origin);
        it->origin = it->left->lastId();
    }
    if (it->hasRightOrigin) {
        it->right = cleanStart(it->rightOrigin);
        it->rightOrigin = it->right->id;
    }
    const bool nextToGc = (it->left && it->left->isGc()) || (it->right && it->right->isGc());
    if (nextToGc) {
        it->parent = nullptr;
    } else if (s.parentKind == ParentKind::None) {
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
    } else if (s.parentKind == ParentKind::Item) {
        Item* holder = findItem(s.parentId);
        it->parent = (holder && !holder->isGc() && holder->type) ? holder->type.get() : nullptr;
    } else {
        it->parent = root(s.parentName);
    }
    return it;
}

void DocImpl::integrate(Item* it, uint64_t offset)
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
    Type* parent = it->parent;
    // Neighbours must live in the same type (and under the same key); input claiming otherwise
    // would splice one type's list into another's, so such an item is not placed.
    auto foreign = [&](const Item* n) { return n && !n->isGc() && (n->parent != parent || n->parentSub != it->parentSub); };
    if (foreign(it->left) || foreign(it->right))
        parent = nullptr;
    if (!parent) {
        makeGc(it);
        addStruct(it);
        return;
    }
    Item* left = it->left;
    Item* right = it->right;
    if ((!left && (!right || right->left)) || (left && left->right != right)) {
        // Concurrent inserts at the same place: order them the same way on every replica.
        Item* o;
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
        std::unordered_set<const Item*> seen;
        std::unordered_set<const Item*> conflicting;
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
                const Item* oo = findItem(o->origin);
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
        Item* r;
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
    if ((parent->item && parent->item->deleted) || (it->parentSub && it->right))
        deleteItem(it);
}

void DocImpl::deleteItem(Item* item)
{
    auto beforeClock = [this](uint64_t client) {
        const uint64_t* before = txn.clockBefore(client);
        return before ? *before : state(client);
    };
    auto mark = [this](Item* it) {
        if (it->parent) {
            if (!it->parentSub && it->countable())
                it->parent->length -= it->length;
            it->parent->invalidateCursor();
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
    std::vector<Item*> work{item};
    while (!work.empty()) {
        Type* t = work.back()->type.get();
        work.pop_back();
        auto visit = [&](Item* c) {
            if (!c->deleted) {
                mark(c);
                if (c->type)
                    work.push_back(c);
            } else if (c->id.clock < beforeClock(c->id.client)) {
                txn.mergeStructs.push_back(c->id);
            }
        };
        for (Item* c = t->start; c; c = c->right)
            visit(c);
        for (auto& [key, c] : t->map)
            visit(c);
    }
}

void DocImpl::gcItem(Item* item)
{
    if (item->type) {
        // Everything inside a collected type becomes a collected range.
        std::vector<std::unique_ptr<Type>> dropped;
        std::vector<Type*> work{item->type.get()};
        dropped.push_back(std::move(item->type));
        while (!work.empty()) {
            Type* t = work.back();
            work.pop_back();
            auto collect = [&](Item* c) {
                if (c->type) {
                    work.push_back(c->type.get());
                    dropped.push_back(std::move(c->type));
                }
                makeGc(c);
            };
            for (Item* c = t->start; c;) {
                Item* next = c->right;
                collect(c);
                c = next;
            }
            for (auto& [key, v] : t->map) {
                for (Item* c = v; c;) {
                    Item* prev = c->left;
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

bool DocImpl::mergeable(const Item* left, const Item* right) const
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

DocImpl::MergeResult DocImpl::mergeWithLefts(ClientStructs& cs, ClientStructs::Pos pos)
{
    Item* right = cs.at(pos);
    size_t merged = 0;
    ClientStructs::Pos lp = pos;
    while (cs.prev(lp)) {
        Item* left = cs.at(lp);
        if (!mergeable(left, right))
            break;
        if (!left->isGc()) {
            Type* t = left->parent;
            if (t) {
                if (t->cursorItem == right) {
                    t->cursorItem = left;
                    if (left->live())
                        t->cursorIndex -= left->length;
                }
                if (right->parentSub) {
                    auto f = t->map.find(*right->parentSub);
                    if (f != t->map.end() && f->second == right)
                        f->second = left;
                }
            }
            left->content.tryAppend(right->content);
            left->right = right->right;
            if (left->right)
                left->right->left = left;
        }
        left->length += right->length;
        cs.erase(pos);
        pool.free(right);
        right = left;
        pos = lp;
        ++merged;
    }
    return {merged, pos};
}

void DocImpl::cleanup()
{
    auto& ds = txn.deleteSet;
    std::sort(ds.begin(), ds.end(), [](const DeleteEntry& a, const DeleteEntry& b) {
        return a.client != b.client ? a.client < b.client : a.clock < b.clock;
    });
    size_t j = 0;
    for (size_t i = 1; i < ds.size(); ++i) {
        DeleteEntry& l = ds[j];
        if (l.client == ds[i].client && l.clock + l.length >= ds[i].clock)
            l.length = std::max(l.length, ds[i].clock + ds[i].length - l.clock);
        else
            ds[++j] = ds[i];
    }
    if (!ds.empty())
        ds.resize(j + 1);

    // Deleted content is dropped; the tombstone and its ids stay.
    for (const auto& r : ds) {
        auto& cs = clients[r.client];
        ClientStructs::Pos p = cs.find(r.clock);
        do {
            Item* s = cs.at(p);
            if (s->id.clock >= r.clock + r.length)
                break;
            if (!s->isGc() && s->deleted)
                gcItem(s);
        } while (cs.next(p));
    }
    // Fuse neighbours as peers do, so full-state encodings come out byte for byte the same.
    for (size_t i = ds.size(); i-- > 0;) {
        const auto& r = ds[i];
        auto& cs = clients[r.client];
        if (cs.size() < 2)
            continue;
        ClientStructs::Pos p = cs.find(r.clock + r.length - 1);
        cs.next(p);
        while (!cs.isFirst(p) && cs.at(p)->id.clock >= r.clock) {
            p = mergeWithLefts(cs, p).survivor;
            if (!cs.prev(p))
                break;
        }
    }
    for (const auto& [client, before] : txn.beforeState) {
        auto& cs = clients[client];
        if (cs.nextClock() == before || cs.size() < 2)
            continue;
        ClientStructs::Pos fp = cs.find(before);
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
        auto& cs = clients[id.client];
        ClientStructs::Pos p = cs.find(id.clock);
        ClientStructs::Pos q = p;
        if (cs.next(q) && mergeWithLefts(cs, q).merged > 1)
            continue;
        if (!cs.isFirst(p))
            mergeWithLefts(cs, p);
    }
}

void DocImpl::renewClientId() { clientId = randomClientId(); }

void DocImpl::begin(const void* origin, bool local)
{
    if (txnDepth++ == 0) {
        txn.clear();
        txn.origin = origin;
        txn.local = local;
    } else if (!local) {
        txn.local = false;
    }
}

void DocImpl::commit()
{
    if (--txnDepth > 0)
        return;
    cleanup();
    bool ownChanged = false;
    bool structsChanged = false;
    for (const auto& [client, before] : txn.beforeState) {
        if (state(client) != before) {
            structsChanged = true;
            if (client == clientId)
                ownChanged = true;
        }
    }
    if (!txn.local && ownChanged)
        renewClientId(); // someone else wrote with our id: never write with it again
    if (observers.empty() || (!structsChanged && txn.deleteSet.empty()))
        return;
    Encoder e;
    auto changed = txn.beforeState;
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    size_t count = 0;
    for (const auto& [client, before] : changed)
        count += state(client) > before ? 1 : 0;
    e.writeVarUint(count);
    for (const auto& [client, before] : changed)
        if (state(client) > before)
            writeStructs(e, client, before);
    const auto& ds = txn.deleteSet;
    size_t clientCount = 0;
    for (size_t i = 0; i < ds.size(); ++i)
        clientCount += (i == 0 || ds[i].client != ds[i - 1].client) ? 1 : 0;
    e.writeVarUint(clientCount);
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
    const void* origin = txn.origin;
    auto current = observers; // observers may subscribe or unsubscribe while being called
    for (const auto& o : current)
        o.fn(update, origin);
}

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
                auto& q = qit->second;
                auto sit = q.begin();
                DecodedStruct& s = sit->second;
                const uint64_t st = state(c);
                if (s.id.clock + s.length <= st) {
                    q.erase(sit);
                    continue;
                }
                if (s.id.clock > st) {
                    blocked.insert(c);
                    onStack.erase(c);
                    stack.pop_back();
                    continue;
                }
                if (auto dep = missingDependency(s)) {
                    auto dq = pendingStructs.find(*dep);
                    const bool waiting = dq != pendingStructs.end() && !dq->second.empty() && !blocked.count(*dep) && !onStack.count(*dep);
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
                Item* item = itemFromDecoded(s);
                q.erase(sit);
                integrate(item, st - item->id.clock);
                progress = true;
            }
        }
        for (auto it = pendingStructs.begin(); it != pendingStructs.end();)
            it = it->second.empty() ? pendingStructs.erase(it) : std::next(it);
    }
}

void DocImpl::applyPendingDeletes()
{
    if (pendingDeletes.empty())
        return;
    DeleteSet rest;
    DeleteSet todo = std::move(pendingDeletes);
    pendingDeletes = DeleteSet{};
    for (const auto& [client, ranges] : todo.clients) {
        const uint64_t st = state(client);
        for (const auto& r : ranges) {
            const uint64_t end = r.clock + r.length;
            if (r.clock >= st) {
                rest.add(client, r.clock, r.length);
                continue;
            }
            if (st < end)
                rest.add(client, st, end - st);
            auto& cs = clients[client];
            Item* s = cs.at(cs.find(r.clock));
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
                if (nextClock >= cs.nextClock())
                    break;
                s = cs.at(cs.find(nextClock));
            }
        }
    }
    pendingDeletes = std::move(rest);
}

void DocImpl::writeItem(Encoder& e, const Item* item, uint64_t offset) const
{
    if (item->isGc()) {
        e.writeUint8(0);
        e.writeVarUint(item->length - offset);
        return;
    }
    const bool hasOrigin = offset > 0 || item->hasOrigin;
    const Id origin = offset > 0 ? Id{item->id.client, item->id.clock + offset - 1} : item->origin;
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
    if (!hasOrigin && !item->hasRightOrigin) {
        const Type* parent = item->parent;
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

void DocImpl::writeStructs(Encoder& e, uint64_t client, uint64_t fromClock) const
{
    const auto& cs = clients.at(client);
    ClientStructs::Pos p = cs.find(fromClock);
    e.writeVarUint(cs.countFrom(p));
    e.writeVarUint(client);
    e.writeVarUint(fromClock);
    const Item* first = cs.at(p);
    writeItem(e, first, fromClock - first->id.clock);
    while (cs.next(p))
        writeItem(e, cs.at(p), 0);
}

void DocImpl::writeClientsStructs(Encoder& e, const StateVector& remote) const
{
    std::vector<std::pair<uint64_t, uint64_t>> todo;
    for (const auto& [client, cs] : clients) {
        if (cs.empty())
            continue;
        auto r = remote.find(client);
        const uint64_t from = r == remote.end() ? 0 : r->second;
        if (cs.nextClock() > from)
            todo.emplace_back(client, from);
    }
    std::sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    e.writeVarUint(todo.size());
    for (const auto& [client, from] : todo)
        writeStructs(e, client, from);
}

namespace {

void writeDecodedStruct(Encoder& e, const DecodedStruct& s, uint64_t offset)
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

void DocImpl::writeStateWithPending(Encoder& e, const StateVector& remote) const
{
    struct Piece {
        const Item* item = nullptr;
        const DecodedStruct* pending = nullptr;
        uint64_t offset = 0;
        uint64_t skip = 0;
    };
    struct Group {
        uint64_t client;
        uint64_t firstClock;
        std::vector<Piece> pieces;
    };
    std::vector<uint64_t> ids;
    for (const auto& [client, cs] : clients)
        ids.push_back(client);
    for (const auto& [client, q] : pendingStructs)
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
            const auto& cs = cit->second;
            ClientStructs::Pos p = cs.find(from);
            g.pieces.push_back({cs.at(p), nullptr, from - cs.at(p)->id.clock, 0});
            while (cs.next(p))
                g.pieces.push_back({cs.at(p), nullptr, 0, 0});
            cursor = cs.nextClock();
        }
        if (auto pit = pendingStructs.find(client); pit != pendingStructs.end()) {
            for (const auto& [clock, s] : pit->second) {
                const uint64_t end = clock + s.length;
                if (end <= cursor)
                    continue;
                if (g.pieces.empty()) {
                    g.firstClock = std::max(clock, cursor);
                } else if (clock > cursor) {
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
    for (const auto& g : groups) {
        e.writeVarUint(g.pieces.size());
        e.writeVarUint(g.client);
        e.writeVarUint(g.firstClock);
        for (const auto& piece : g.pieces) {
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
    DeleteSet ds = deleteSetFromStore();
    for (const auto& [client, ranges] : pendingDeletes.clients)
        for (const auto& rg : ranges)
            ds.add(client, rg.clock, rg.length);
    ds.sortAndMerge();
    ds.write(e);
}

DeleteSet DocImpl::deleteSetFromStore() const
{
    DeleteSet ds;
    for (const auto& entry : clients) {
        const uint64_t client = entry.first;
        entry.second.forEach([&](const Item* s) {
            if (s->deleted)
                ds.add(client, s->id.clock, s->length);
        });
    }
    return ds;
}

} // namespace detail

Doc::Doc() : Doc(detail::randomClientId()) {}

Doc::Doc(uint64_t clientId) : d_(std::make_unique<detail::DocImpl>(clientId)) {}

Doc::~Doc() = default;

uint64_t Doc::clientId() const { return d_->clientId; }

Text Doc::getText(std::string_view name) { return Text(d_.get(), d_->root(name)); }

void Doc::transact(const std::function<void()>& fn, const void* origin)
{
    struct Guard {
        detail::DocImpl& d;
        ~Guard() { d.commit(); }
    };
    d_->begin(origin, true);
    Guard guard{*d_};
    fn();
}

Status Doc::applyUpdate(ByteView update, const void* origin)
{
    auto decoded = decodeUpdate(update);
    if (!decoded)
        return decoded.error();
    auto& d = *d_;
    d.begin(origin, false);
    for (auto& group : decoded->groups) {
        const uint64_t known = d.state(group.client);
        for (auto& s : group.structs) {
            if (s.isSkip() || s.id.clock + s.length <= known)
                continue;
            auto& queue = d.pendingStructs[s.id.client];
            auto [it, inserted] = queue.try_emplace(s.id.clock, std::move(s));
            if (!inserted && it->second.length < s.length)
                it->second = std::move(s);
        }
    }
    d.integratePending();
    const uint64_t ownState = d.state(d.clientId);
    for (const auto& [client, ranges] : decoded->deleteSet.clients) {
        for (const auto& r : ranges) {
            uint64_t length = r.length;
            // Nobody can have seen what we have not written yet: keeping such a range would delete
            // our next keystrokes as soon as we type them.
            if (client == d.clientId)
                length = r.clock >= ownState ? 0 : std::min(length, ownState - r.clock);
            d.pendingDeletes.add(client, r.clock, length);
        }
    }
    d.applyPendingDeletes();
    d.commit();
    return {};
}

Bytes Doc::encodeStateAsUpdate() const { return encodeStateAsUpdate(StateVector{}); }

Bytes Doc::encodeStateAsUpdate(const StateVector& remote) const
{
    Encoder e;
    if (!d_->pendingStructs.empty() || !d_->pendingDeletes.empty()) {
        d_->writeStateWithPending(e, remote);
        return e.take();
    }
    d_->writeClientsStructs(e, remote);
    d_->deleteSetFromStore().write(e);
    return e.take();
}

Result<Bytes> Doc::encodeStateAsUpdate(ByteView remoteStateVector) const
{
    auto sv = decodeStateVector(remoteStateVector);
    if (!sv)
        return sv.error();
    return encodeStateAsUpdate(*sv);
}

Bytes Doc::encodeStateVector() const { return crdt::encodeStateVector(d_->stateVector()); }

StateVector Doc::stateVector() const { return d_->stateVector(); }

uint64_t Doc::observeUpdates(UpdateObserver observer)
{
    const uint64_t id = d_->nextObserverId++;
    d_->observers.push_back({id, std::move(observer)});
    return id;
}

void Doc::unobserveUpdates(uint64_t id)
{
    auto& obs = d_->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [id](const auto& o) { return o.id == id; }), obs.end());
}

bool Doc::hasPendingStructs() const { return !d_->pendingStructs.empty(); }

bool Doc::hasPendingDeletes() const { return !d_->pendingDeletes.empty(); }

} // namespace vantu::crdt
