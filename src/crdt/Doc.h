#pragma once
// A collaborative document: a client id, the struct store, shared texts, and the update stream.

#include "Ids.h"
#include "Lib0.h"
#include "Result.h"

#include <functional>
#include <memory>
#include <string_view>

namespace vantu::crdt {

namespace detail {
class DocImpl;
}

class Text;

// Called after every transaction that changed something, with that transaction's update and the
// origin it was started with (nullptr for plain local edits).
using UpdateObserver = std::function<void(const Bytes &update, const void *origin)>;

class Doc
{
public:
    Doc(); // a random 32-bit client id, as every new replica gets
    explicit Doc(uint64_t clientId);
    ~Doc();
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    Doc(Doc &&) noexcept; // Text handles stay valid: they point at the moved state
    Doc &operator=(Doc &&) noexcept;

    uint64_t clientId() const;
    // The root text with this name ("content" for a slate), created on first use.
    Text getText(std::string_view name = "content");

    // Applies a remote update in one transaction started with `origin`. Malformed input changes
    // nothing and yields an error; structs and deletes whose dependencies are missing wait until
    // they arrive.
    Status applyUpdate(ByteView update, const void *origin = nullptr);
    // The whole document as one update.
    Bytes encodeStateAsUpdate() const;
    // What a peer with this (encoded) state vector lacks: the sync step 2 answer.
    Result<Bytes> encodeStateAsUpdate(ByteView remoteStateVector) const;
    Bytes encodeStateAsUpdate(const StateVector &remote) const;
    Bytes encodeStateVector() const;
    StateVector stateVector() const;

    // Runs `fn` as one transaction: every edit inside it becomes one update. Nested calls join the
    // outer transaction.
    void transact(const std::function<void()> &fn, const void *origin = nullptr);

    uint64_t observeUpdates(UpdateObserver observer);
    void unobserveUpdates(uint64_t id);

    bool hasPendingStructs() const;
    bool hasPendingDeletes() const;

    detail::DocImpl &impl() { return *d_; }
    const detail::DocImpl &impl() const { return *d_; }

private:
    std::unique_ptr<detail::DocImpl> d_;
};

} // namespace vantu::crdt
