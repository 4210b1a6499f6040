#pragma once
// Relative positions: a place in a text named by a character's id, in the JSON and binary forms
// peers exchange (cursors in awareness states use the JSON form).

#include "Ids.h"
#include "Json.h"

#include <optional>
#include <string>

namespace vantu::crdt {

class Doc;

struct RelativePosition
{
    std::optional<Id> type;           // id of the item holding a nested type
    std::optional<std::string> tname; // name of a root type
    std::optional<Id> item;           // the character the position sticks to
    int64_t assoc = 0;

    // compact = false: all four keys, nulls included (the form stored in awareness states);
    // compact = true: absent fields left out.
    JsonValue toJsonValue(bool compact = false) const;
    std::string toJson(bool compact = false) const { return toJsonValue(compact).serialize(); }
    static Result<RelativePosition> fromJsonValue(const JsonValue &json);
    static Result<RelativePosition> fromJson(std::string_view json);

    Bytes encode() const;
    static Result<RelativePosition> decode(ByteView bytes);

    bool operator==(const RelativePosition &) const = default;
};

struct AbsolutePosition
{
    std::optional<std::string> rootName; // the text's root name, or
    std::optional<Id> typeItem;          // the item holding a nested text
    uint64_t index = 0;
    int64_t assoc = 0;
};

// Resolves a position against a document; nothing when its character or type is not known (yet).
std::optional<AbsolutePosition> toAbsolutePosition(const Doc &doc, const RelativePosition &position);

} // namespace vantu::crdt
