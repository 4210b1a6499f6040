#pragma once
// Internals of a document: items, shared types, the per-client struct store and transactions.

#include "Doc.h"
#include "Text.h"
#include "Update.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantu::crdt::detail {

struct Type;

inline bool sameOptionalId(bool hasA, Id a, bool hasB, Id b)
{
    return hasA == hasB && (!hasA || a == b);
}
uint64_t randomClientId();

// One struct in a document: an item (content in a sequence or map) or a collected (GC) range.
struct Item
{
    Id id;
    uint64_t length = 0;
    Id origin;
    Id rightOrigin;
    Item *left = nullptr;
    Item *right = nullptr;
    Type *parent = nullptr;
    const std::string *parentSub = nullptr; // interned map key
    bool hasOrigin = false;
    bool hasRightOrigin = false;
    bool deleted = false;
    Content content;
    std::unique_ptr<Type> type; // the nested type, for Type content

    bool isGc() const { return content.kind == ContentKind::Gc; }
    bool countable() const { return content.countable(); }
    bool live() const { return !deleted && countable(); }
    Id lastId() const { return {id.client, id.clock + length - 1}; }
};

// A shared sequence (and map) type: a root type named in the document, or one held by an item.
struct Type
{
    Item *item = nullptr; // holding item; null for a root type
    std::string name;     // root types
    Item *start = nullptr;
    uint64_t length = 0; // live, countable units
    std::map<std::string, Item *> map;
    bool hasFormatting = false;
    // Where the last local edit happened: an item and the live length before it. Local editing is
    // mostly near the previous edit, so walks start here instead of at the first item.
    Item *cursorItem = nullptr;
    uint64_t cursorIndex = 0;
    void invalidateCursor() { cursorItem = nullptr; }
    bool changed = false; // touched by the running transaction
    std::vector<std::pair<uint64_t, TextObserver>> observers;
};

// A client's structs in clock order, kept in bounded blocks so splits in the middle stay cheap.
class ClientStructs
{
public:
    struct Pos
    {
        size_t block = 0;
        size_t index = 0;
    };
    bool empty() const { return blocks_.empty(); }
    size_t size() const { return count_; }
    uint64_t nextClock() const
    {
        if (blocks_.empty())
            return 0;
        const Item *last = blocks_.back().back();
        return last->id.clock + last->length;
    }
    Item *at(Pos p) const { return blocks_[p.block][p.index]; }
    Pos first() const { return {0, 0}; }
    Pos last() const { return {blocks_.size() - 1, blocks_.back().size() - 1}; }
    bool isFirst(Pos p) const { return p.block == 0 && p.index == 0; }
    bool next(Pos &p) const;
    bool prev(Pos &p) const;
    // The struct containing `clock`; requires clock < nextClock().
    Pos find(uint64_t clock) const;
    void append(Item *item);
    void insertAfter(Pos p, Item *item);
    void erase(Pos p);
    // Number of structs from p to the end.
    size_t countFrom(Pos p) const;
    template <class F> void forEach(F &&f) const
    {
        for (const auto &b : blocks_)
            for (Item *it : b)
                f(it);
    }

private:
    void splitBlock(size_t b);
    std::vector<std::vector<Item *>> blocks_;
    size_t count_ = 0;
};

// Items come from here and go back here: no allocation per keystroke once warm.
class ItemPool
{
public:
    Item *alloc();
    void free(Item *item);

private:
    std::vector<std::unique_ptr<Item[]>> chunks_;
    std::vector<Item *> free_;
    size_t used_ = 0;
    static constexpr size_t CHUNK = 1024;
};

struct DeleteEntry
{
    uint64_t client;
    uint64_t clock;
    uint64_t length;
};

struct Transaction
{
    const void *origin = nullptr;
    bool local = true;
    std::vector<std::pair<uint64_t, uint64_t>> beforeState; // clients whose clock moved, and from where
    std::vector<DeleteEntry> deleteSet;                     // what this transaction deleted
    std::vector<Id> mergeStructs;                           // split points to try fusing again

    // Lookups scan the vector while few clients moved (the keystroke case) and switch to a
    // hash index when an update brings many, so large updates stay linear.
    std::unordered_map<uint64_t, uint64_t> beforeIndex;
    static constexpr size_t LINEAR_LIMIT = 16;

    void clear()
    {
        origin = nullptr;
        local = true;
        beforeState.clear();
        beforeIndex.clear();
        deleteSet.clear();
        mergeStructs.clear();
    }
    const uint64_t *clockBefore(uint64_t client) const
    {
        if (beforeState.size() > LINEAR_LIMIT) {
            auto it = beforeIndex.find(client);
            return it == beforeIndex.end() ? nullptr : &it->second;
        }
        for (const auto &[c, clock] : beforeState)
            if (c == client)
                return &clock;
        return nullptr;
    }
    void noteClient(uint64_t client, uint64_t clock)
    {
        if (clockBefore(client))
            return;
        beforeState.emplace_back(client, clock);
        if (beforeState.size() > LINEAR_LIMIT) {
            if (beforeIndex.empty())
                beforeIndex.insert(beforeState.begin(), beforeState.end());
            else
                beforeIndex.emplace(client, clock);
        }
    }
    void addDelete(uint64_t client, uint64_t clock, uint64_t length)
    {
        if (!deleteSet.empty()) {
            DeleteEntry &last = deleteSet.back();
            if (last.client == client && last.clock + last.length == clock) {
                last.length += length;
                return;
            }
        }
        deleteSet.push_back({client, clock, length});
    }
};

struct UpdateObserverEntry
{
    uint64_t id;
    UpdateObserver fn;
};

class DocImpl
{
public:
    explicit DocImpl(uint64_t clientId)
        : clientId(clientId)
    {
    }
    ~DocImpl();

    uint64_t clientId;
    ItemPool pool;
    std::unordered_map<uint64_t, ClientStructs> clients;
    std::map<std::string, std::unique_ptr<Type>> roots;
    std::unordered_set<std::string> keys;
    std::map<uint64_t, std::map<uint64_t, DecodedStruct>> pendingStructs;
    DeleteSet pendingDeletes;
    std::vector<UpdateObserverEntry> observers;
    uint64_t nextObserverId = 1;

    Transaction txn;
    int txnDepth = 0;

    Type *root(std::string_view name);
    uint64_t state(uint64_t client) const;
    StateVector stateVector() const;
    Item *findItem(Id id) const; // the struct containing id, or nullptr
    Item *cleanStart(Id id);     // splits so that a struct starts at id
    Item *cleanEnd(Id id);       // splits so that a struct ends at id
    Item *split(Item *left, uint64_t diff);
    void addStruct(Item *item);

    void integrate(Item *item, uint64_t offset);
    void deleteItem(Item *item);
    void integratePending();
    void applyPendingDeletes();

    void begin(const void *origin, bool local);
    void commit();

    uint64_t nextTextObserverId = 1;

    void writeItem(Encoder &e, const Item *item, uint64_t offset) const;
    void writeStructs(Encoder &e, uint64_t client, uint64_t fromClock) const;
    void writeClientsStructs(Encoder &e, const StateVector &remote) const;
    // The same, with pending structs and deletes added (gaps written as Skip structs), so a relay
    // passes on what it could not apply yet.
    void writeStateWithPending(Encoder &e, const StateVector &remote) const;
    DeleteSet deleteSetFromStore() const;

private:
    Item *itemFromDecoded(DecodedStruct &s);
    bool prepare(Item *item, DecodedStruct &s);
    std::optional<uint64_t> missingDependency(const DecodedStruct &s) const;
    bool mergeable(const Item *left, const Item *right) const;
    struct MergeResult
    {
        size_t merged;
        ClientStructs::Pos survivor;
    };
    MergeResult mergeWithLefts(ClientStructs &cs, ClientStructs::Pos pos);
    void gcItem(Item *item);
    void normalizeDeleteSet();
    bool deletedHere(const Item *item) const;
    std::vector<TextDelta> deltaOf(const Type *t) const;
    void cleanup();
    void renewClientId();
    bool pendingWaitsFor(uint64_t client) const;
};

} // namespace vantu::crdt::detail
