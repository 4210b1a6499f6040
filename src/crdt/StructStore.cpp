/*
 * Keeps one client's items in clock order as a list of blocks of item pointers, and hands out Item
 * storage from a pool. A Pos names a block and an index inside it. find locates a clock by binary
 * search over the blocks' first clocks and then inside one block, and next and prev step a Pos
 * across block boundaries. append fills the last block, insertAfter may split an overfull block in
 * two, and erase drops a block once it is empty, so every block stays non-empty as find's use of
 * front() needs. ItemPool carves items out of fixed chunks and reuses freed ones first.
 */
#include "Doc_p.h"

#include <algorithm>

namespace vantu::crdt::detail {

namespace {
// Blocks split when they pass this size; lookups stay logarithmic and inserts move little.
constexpr size_t MAX_BLOCK = 256;
} // namespace

// At the end of the last block p is left unchanged and false is returned.
bool ClientStructs::next(Pos &p) const
{
    if (p.index + 1 < blocks_[p.block].size()) {
        ++p.index;
        return true;
    }
    if (p.block + 1 < blocks_.size()) {
        ++p.block;
        p.index = 0;
        return true;
    }
    return false;
}

bool ClientStructs::prev(Pos &p) const
{
    if (p.index > 0) {
        --p.index;
        return true;
    }
    if (p.block > 0) {
        --p.block;
        p.index = blocks_[p.block].size() - 1;
        return true;
    }
    return false;
}

// Returns the last item whose first clock is at most clock; when clock is below every item it
// falls back to {0, 0}. blocks_ must not be empty.
ClientStructs::Pos ClientStructs::find(uint64_t clock) const
{
    auto bit = std::upper_bound(blocks_.begin(), blocks_.end(), clock,
                                [](uint64_t c, const std::vector<Item *> &b) { return c < b.front()->id.clock; });
    const size_t b = bit == blocks_.begin() ? 0 : size_t(bit - blocks_.begin()) - 1;
    const auto &block = blocks_[b];
    auto it =
        std::upper_bound(block.begin(), block.end(), clock, [](uint64_t c, const Item *s) { return c < s->id.clock; });
    const size_t i = it == block.begin() ? 0 : size_t(it - block.begin()) - 1;
    return {b, i};
}

void ClientStructs::append(Item *item)
{
    // A full last block starts a new one, so appends never split.
    if (blocks_.empty() || blocks_.back().size() >= MAX_BLOCK) {
        blocks_.emplace_back();
        blocks_.back().reserve(MAX_BLOCK);
    }
    blocks_.back().push_back(item);
    ++count_;
}

void ClientStructs::insertAfter(Pos p, Item *item)
{
    auto &block = blocks_[p.block];
    block.insert(block.begin() + std::ptrdiff_t(p.index) + 1, item);
    ++count_;
    // Example: a block grown to 513 items splits into 256 and 257.
    if (block.size() > 2 * MAX_BLOCK)
        splitBlock(p.block);
}

void ClientStructs::splitBlock(size_t b)
{
    auto &block = blocks_[b];
    std::vector<Item *> upper(block.begin() + std::ptrdiff_t(block.size() / 2), block.end());
    block.resize(block.size() / 2);
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(b) + 1, std::move(upper));
}

void ClientStructs::erase(Pos p)
{
    auto &block = blocks_[p.block];
    block.erase(block.begin() + std::ptrdiff_t(p.index));
    --count_;
    if (block.empty())
        blocks_.erase(blocks_.begin() + std::ptrdiff_t(p.block));
}

size_t ClientStructs::countFrom(Pos p) const
{
    size_t n = blocks_[p.block].size() - p.index;
    for (size_t b = p.block + 1; b < blocks_.size(); ++b)
        n += blocks_[b].size();
    return n;
}

Item *ItemPool::alloc()
{
    if (!free_.empty()) {
        Item *it = free_.back();
        free_.pop_back();
        return it;
    }
    // Chunks are only added, never moved or released here, so pointers already handed out stay
    // valid.
    if (chunks_.empty() || used_ == CHUNK) {
        chunks_.push_back(std::make_unique<Item[]>(CHUNK));
        used_ = 0;
    }
    return &chunks_.back()[used_++];
}

void ItemPool::free(Item *item)
{
    *item = Item{};
    free_.push_back(item);
}

} // namespace vantu::crdt::detail
