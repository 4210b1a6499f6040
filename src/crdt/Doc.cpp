/*
 * Keeps the document's state in a DocImpl behind a unique_ptr, so moving a Doc moves only the
 * pointer and the state itself stays put. Local edits run between begin and commit, and a Guard
 * makes sure commit happens. A remote update is decoded first. Its structs are queued per client
 * by clock in pendingStructs and integrated once their dependencies are known. Its delete ranges
 * are then queued and applied, all inside one begin/commit pair. Encoding uses a store-only writer
 * unless structs or deletes are still pending.
 */
#include "Doc_p.h"
#include "Text.h"

#include <algorithm>
#include <random>

namespace vantu::crdt {

namespace detail {

uint64_t randomClientId()
{
    // The mask keeps only the low 32 bits whatever width random_device's result type has on the
    // platform.
    std::random_device rd;
    return uint64_t(rd()) & 0xffffffffu;
}

DocImpl::~DocImpl() = default;

// Returns the existing root for the name or creates it. The Type is heap-owned by the map entry,
// so the raw pointer stays valid while the entry lives.
Type *DocImpl::root(std::string_view name)
{
    auto it = roots.find(std::string(name));
    if (it != roots.end())
        return it->second.get();
    auto t = std::make_unique<Type>();
    t->name = std::string(name);
    Type *raw = t.get();
    roots.emplace(std::string(name), std::move(t));
    return raw;
}

// The next clock expected from the client: 0 for an unknown client, otherwise one past its last
// known unit.
uint64_t DocImpl::state(uint64_t client) const
{
    auto it = clients.find(client);
    return it == clients.end() ? 0 : it->second.nextClock();
}

// Clients whose store is empty are left out, so the vector never claims clock 0 for them.
StateVector DocImpl::stateVector() const
{
    StateVector sv;
    for (const auto &[client, cs] : clients)
        if (!cs.empty())
            sv[client] = cs.nextClock();
    return sv;
}

// Yields nullptr for an unknown client or a clock at or past the next clock. Otherwise it returns
// the stored struct whose range covers the clock, which may start earlier than id.clock.
Item *DocImpl::findItem(Id id) const
{
    auto it = clients.find(id.client);
    if (it == clients.end() || id.clock >= it->second.nextClock())
        return nullptr;
    return it->second.at(it->second.find(id.clock));
}

} // namespace detail

Doc::Doc()
    : Doc(detail::randomClientId())
{
}

Doc::Doc(uint64_t clientId)
    : d_(std::make_unique<detail::DocImpl>(clientId))
{
}

Doc::~Doc() = default;
Doc::Doc(Doc &&) noexcept = default;
Doc &Doc::operator=(Doc &&) noexcept = default;

uint64_t Doc::clientId() const
{
    return d_->clientId;
}

Text Doc::getText(std::string_view name)
{
    return Text(d_.get(), d_->root(name));
}

void Doc::transact(const std::function<void()> &fn, const void *origin)
{
    struct Guard
    {
        detail::DocImpl &d;
        // The destructor commits even when fn throws, so a begun transaction is never left open.
        ~Guard() { d.commit(); }
    };
    d_->begin(origin, true);
    Guard guard{*d_};
    fn();
}

Status Doc::applyUpdate(ByteView update, const void *origin)
{
    auto decoded = decodeUpdate(update);
    if (!decoded)
        return decoded.error();
    auto &d = *d_;
    d.begin(origin, false);
    for (auto &group : decoded->groups) {
        // The state before this update's structs are queued. Structs wholly below it are already
        // known.
        const uint64_t known = d.state(group.client);
        for (auto &s : group.structs) {
            // Skip structs carry no content and only mark gaps, so they are never queued.
            if (s.isSkip() || s.id.clock + s.length <= known)
                continue;
            auto &queue = d.pendingStructs[s.id.client];
            // A duplicate clock keeps the longer struct. For example, a queued struct at clock 5
            // of length 2 is replaced by one at 5 of length 4.
            auto [it, inserted] = queue.try_emplace(s.id.clock, std::move(s));
            if (!inserted && it->second.length < s.length)
                it->second = std::move(s);
        }
    }
    // Structs are integrated before the deletes are queued, so the deletes can target structs that
    // arrived in this same update.
    d.integratePending();
    const uint64_t ownState = d.state(d.clientId);
    for (const auto &[client, ranges] : decoded->deleteSet.clients) {
        for (const auto &r : ranges) {
            uint64_t length = r.length;
            // Nobody can have seen what we have not written yet: keeping such a range would delete
            // our next keystrokes as soon as we type them.
            if (client == d.clientId)
                length = r.clock >= ownState ? 0 : std::min(length, ownState - r.clock);
            d.pendingDeletes.add(client, r.clock, length);
        }
    }
    // Delete ranges beyond what is known stay in pendingDeletes until their structs arrive.
    d.applyPendingDeletes();
    d.commit();
    return {};
}

Bytes Doc::encodeStateAsUpdate() const
{
    return encodeStateAsUpdate(StateVector{});
}

Bytes Doc::encodeStateAsUpdate(const StateVector &remote) const
{
    Encoder e;
    // While anything is pending, the merging writer is used so a peer also receives what is still
    // waiting here.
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

Bytes Doc::encodeStateVector() const
{
    return crdt::encodeStateVector(d_->stateVector());
}

StateVector Doc::stateVector() const
{
    return d_->stateVector();
}

uint64_t Doc::observeUpdates(UpdateObserver observer)
{
    const uint64_t id = d_->nextObserverId++;
    d_->observers.push_back({id, std::move(observer)});
    return id;
}

void Doc::unobserveUpdates(uint64_t id)
{
    auto &obs = d_->observers;
    obs.erase(std::remove_if(obs.begin(), obs.end(), [id](const auto &o) { return o.id == id; }), obs.end());
}

bool Doc::hasPendingStructs() const
{
    return !d_->pendingStructs.empty();
}

bool Doc::hasPendingDeletes() const
{
    return !d_->pendingDeletes.empty();
}

} // namespace vantu::crdt
