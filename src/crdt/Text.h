#pragma once
// A shared text inside a document. Indexes and lengths count UTF-16 code units, as every peer does;
// the std::string overloads take and give UTF-8.

#include "RelativePosition.h"
#include "Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::crdt {

namespace detail {
class DocImpl;
struct Type;
} // namespace detail

// One step of a change to a text, in the order of the text: keep `length` units, insert `text`
// (embeds and other non-text content insert `length` units with empty `text`), or delete
// `length` units.
struct TextDelta
{
    enum class Op { Retain, Insert, Delete };
    Op op;
    uint64_t length = 0;
    std::u16string text;
    bool operator==(const TextDelta &) const = default;
};

// Called after each transaction that changed the text, with the change and the transaction's origin.
using TextObserver = std::function<void(const std::vector<TextDelta> &delta, const void *origin)>;

class Text
{
public:
    Text(detail::DocImpl *doc, detail::Type *type)
        : doc_(doc)
        , type_(type)
    {
    }

    uint64_t length() const;
    std::string toString() const; // UTF-8; embeds and format markers are left out
    std::u16string toU16String() const;

    // Each call is one transaction unless it runs inside Doc::transact.
    Status insert(uint64_t index, std::string_view utf8);
    Status insert(uint64_t index, std::u16string_view utf16);
    // Deletes up to `length` units from `index` (less when the text ends first).
    Status remove(uint64_t index, uint64_t length);

    // A position that follows the character at `index` through concurrent edits. assoc >= 0 sticks
    // to the character after the position, assoc < 0 to the one before.
    RelativePosition relativePosition(uint64_t index, int64_t assoc = 0) const;
    // The index a relative position stands for now, if it points into this text and is known.
    std::optional<uint64_t> indexOf(const RelativePosition &position) const;

    // What an editor bound to this text needs to follow remote changes without reloading.
    uint64_t observe(TextObserver observer);
    void unobserve(uint64_t id);

private:
    detail::DocImpl *doc_;
    detail::Type *type_;
};

} // namespace vantu::crdt
