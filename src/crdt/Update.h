#pragma once
// The version-1 update format: what one struct carries, and a decoder that checks every field
// before anything reaches a document.

#include "Ids.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantu::crdt {

// The low five bits of a struct's info byte.
enum class ContentKind : uint8_t {
    Gc = 0,
    Deleted = 1,
    Json = 2,
    Binary = 3,
    String = 4,
    Embed = 5,
    Format = 6,
    Type = 7,
    Any = 8,
    Doc = 9,
    Skip = 10,
};

// Content kinds other than text, kept as their encoded payloads so they survive a round trip.
struct ContentPayload
{
    std::vector<std::string> values; // Json: JSON texts; Any: encoded values
    std::string key;                 // Format key; Type name (XML element, hook); Doc guid
    std::string data;                // Binary bytes; Embed JSON; Format value JSON; Doc options (an encoded any)
    uint64_t typeRef = 0;            // Type
};

struct Content
{
    ContentKind kind = ContentKind::Deleted;
    std::u16string text;                     // String
    std::unique_ptr<ContentPayload> payload; // every other kind that carries data

    Content() = default;
    Content(const Content &o)
        : kind(o.kind)
        , text(o.text)
        , payload(o.payload ? std::make_unique<ContentPayload>(*o.payload) : nullptr)
    {
    }
    Content(Content &&) noexcept = default;
    Content &operator=(const Content &o)
    {
        if (this != &o) {
            kind = o.kind;
            text = o.text;
            payload = o.payload ? std::make_unique<ContentPayload>(*o.payload) : nullptr;
        }
        return *this;
    }
    Content &operator=(Content &&) noexcept = default;

    // Counts in a text's length and indexes (Deleted and Format markers do not).
    bool countable() const
    {
        return kind != ContentKind::Deleted && kind != ContentKind::Format && kind != ContentKind::Gc &&
               kind != ContentKind::Skip;
    }
    // Cuts the content at `offset` clocks: this keeps the left part, the right part is returned.
    Content splitOff(uint64_t offset, uint64_t length);
    // Appends a right neighbour's content when both kinds can be fused.
    bool tryAppend(const Content &right);
    // Writes the payload starting `offset` clocks in.
    void write(Encoder &e, uint64_t offset, uint64_t length) const;
};

enum class ParentKind : uint8_t { None, Root, Item };

// One struct as it travels in an update.
struct DecodedStruct
{
    Id id;
    uint64_t length = 0;
    uint8_t info = 0;
    std::optional<Id> origin;
    std::optional<Id> rightOrigin;
    ParentKind parentKind = ParentKind::None;
    std::string parentName; // Root
    Id parentId;            // Item
    std::optional<std::string> parentSub;
    Content content; // kind Gc / Skip for those structs

    bool isGc() const { return content.kind == ContentKind::Gc; }
    bool isSkip() const { return content.kind == ContentKind::Skip; }
};

struct DecodedGroup
{
    uint64_t client = 0;
    uint64_t firstClock = 0;
    std::vector<DecodedStruct> structs;
};

struct DecodedUpdate
{
    std::vector<DecodedGroup> groups;
    DeleteSet deleteSet;
};

// Decodes a whole update; any malformed or unknown input yields an error and nothing partial.
Result<DecodedUpdate> decodeUpdate(ByteView update);

} // namespace vantu::crdt
