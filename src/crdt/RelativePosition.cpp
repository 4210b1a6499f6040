/*
 * Moves relative positions between the JSON objects and the binary form peers exchange, and
 * resolves them against a document to a plain index. JSON reading accepts any subset of type,
 * tname, item and assoc, leaving missing or null fields empty, and ids must be non-negative
 * integers no larger than 2^53-1. The binary form stores one target, chosen as item first, then
 * tname, then type, followed by assoc. Resolution reads the document's internal items and types
 * directly through impl() and adds up live lengths to the left of the named character.
 */
#include "RelativePosition.h"

#include "Doc.h"
#include "Doc_p.h"

namespace vantu::crdt {

namespace {

JsonValue idToJson(const Id &id)
{
    return JsonValue::object(
        {{"client", JsonValue::integer((long long)id.client)}, {"clock", JsonValue::integer((long long)id.clock)}});
}

Result<uint64_t> jsonUint(const JsonValue *v, const char *what)
{
    if (!v || v->kind() != JsonValue::Kind::Number || v->asNumber() < 0 || v->asNumber() > double(MAX_SAFE_INTEGER) ||
        v->asNumber() != double(uint64_t(v->asNumber())))
        return Error{ErrorCode::InvalidJson, std::string("relative position: bad ") + what};
    return uint64_t(v->asNumber());
}

// A missing or null member is not an error: it gives an empty optional, so a position may omit any
// of its ids.
Result<std::optional<Id>> jsonId(const JsonValue *v, const char *what)
{
    if (!v || v->isNull())
        return std::optional<Id>();
    if (v->kind() != JsonValue::Kind::Object)
        return Error{ErrorCode::InvalidJson, std::string("relative position: ") + what + " is not an id"};
    auto client = jsonUint(v->find("client"), "client");
    if (!client)
        return client.error();
    auto clock = jsonUint(v->find("clock"), "clock");
    if (!clock)
        return clock.error();
    return std::optional<Id>(Id{*client, *clock});
}

} // namespace

// Without compact, absent fields are written as explicit nulls; assoc is written in both forms.
JsonValue RelativePosition::toJsonValue(bool compact) const
{
    JsonValue o = JsonValue::object();
    if (type)
        o.set("type", idToJson(*type));
    else if (!compact)
        o.set("type", JsonValue::null());
    if (tname)
        o.set("tname", JsonValue::string(*tname));
    else if (!compact)
        o.set("tname", JsonValue::null());
    if (item)
        o.set("item", idToJson(*item));
    else if (!compact)
        o.set("item", JsonValue::null());
    o.set("assoc", JsonValue::integer(assoc));
    return o;
}

// Accepts an object that names no target at all, and does not check that only one of type, tname
// and item is set. A missing or null assoc keeps the default 0.
Result<RelativePosition> RelativePosition::fromJsonValue(const JsonValue &json)
{
    if (json.kind() != JsonValue::Kind::Object)
        return Error{ErrorCode::InvalidJson, "relative position is not an object"};
    RelativePosition rp;
    auto type = jsonId(json.find("type"), "type");
    if (!type)
        return type.error();
    rp.type = *type;
    auto item = jsonId(json.find("item"), "item");
    if (!item)
        return item.error();
    rp.item = *item;
    if (const JsonValue *t = json.find("tname"); t && !t->isNull()) {
        if (t->kind() != JsonValue::Kind::String)
            return Error{ErrorCode::InvalidJson, "relative position: tname is not a string"};
        rp.tname = t->asString();
    }
    if (const JsonValue *a = json.find("assoc"); a && !a->isNull()) {
        // Refuses fractions and magnitudes beyond 2^53-1, matching what a JavaScript peer can hold
        // exactly.
        if (a->kind() != JsonValue::Kind::Number || a->asNumber() != double(int64_t(a->asNumber())) ||
            a->asNumber() > double(MAX_SAFE_INTEGER) || a->asNumber() < -double(MAX_SAFE_INTEGER))
            return Error{ErrorCode::InvalidJson, "relative position: assoc is not an integer"};
        rp.assoc = int64_t(a->asNumber());
    }
    return rp;
}

Result<RelativePosition> RelativePosition::fromJson(std::string_view json)
{
    auto v = JsonValue::parse(json);
    if (!v)
        return v.error();
    return fromJsonValue(*v);
}

// Kind 0 names an item, 1 a root name and 2 a type-holding item. When several are set, the earlier
// one wins and the others are dropped. assoc follows as a varint; e.g. -1 is the single byte 0x41.
Bytes RelativePosition::encode() const
{
    Encoder e;
    if (item) {
        e.writeVarUint(0);
        writeId(e, *item);
    } else if (tname) {
        e.writeVarUint(1);
        e.writeVarString(std::string_view(*tname));
    } else if (type) {
        e.writeVarUint(2);
        writeId(e, *type);
    } else {
        e.writeVarUint(1); // a position naming nothing: write an empty root name rather than garbage
        e.writeVarString(std::string_view());
    }
    e.writeVarInt(assoc);
    return e.take();
}

// Kind 1 goes through readVarString, so a root name that is not strict UTF-8 is rejected.
Result<RelativePosition> RelativePosition::decode(ByteView bytes)
{
    Decoder d(bytes);
    RelativePosition rp;
    auto kind = d.readVarUint();
    if (!kind)
        return kind.error();
    switch (*kind) {
    case 0: {
        auto id = readId(d);
        if (!id)
            return id.error();
        rp.item = *id;
        break;
    }
    case 1: {
        auto name = d.readVarString();
        if (!name)
            return name.error();
        rp.tname = std::move(*name);
        break;
    }
    case 2: {
        auto id = readId(d);
        if (!id)
            return id.error();
        rp.type = *id;
        break;
    }
    default:
        return Error{ErrorCode::Malformed, "unknown relative position kind"};
    }
    // assoc is optional on the wire: input that ends right after the target leaves it at 0.
    if (!d.atEnd()) {
        auto assoc = d.readVarInt();
        if (!assoc)
            return assoc.error();
        rp.assoc = *assoc;
    }
    return rp;
}

// Returns nothing when the named character or type lies at or beyond the document's state for its
// client, is garbage-collected, or lacks a parent or type.
std::optional<AbsolutePosition> toAbsolutePosition(const Doc &doc, const RelativePosition &rp)
{
    const detail::DocImpl &d = doc.impl();
    AbsolutePosition out;
    out.assoc = rp.assoc;
    auto describe = [&](const detail::Type *t) {
        if (t->item)
            out.typeItem = t->item->id;
        else
            out.rootName = t->name;
    };
    // A character position: its parent type names the text, and the index counts the live content
    // before it.
    if (rp.item) {
        if (d.state(rp.item->client) <= rp.item->clock)
            return std::nullopt;
        const detail::Item *it = d.findItem(*rp.item);
        if (!it || it->isGc() || !it->parent)
            return std::nullopt;
        const detail::Type *t = it->parent;
        describe(t);
        // Inside a deleted nested type the index stays 0.
        if (!(t->item && t->item->deleted)) {
            // Takes the offset within the item, plus one for a negative assoc; e.g. an item
            // starting at clock 10 named at clock 13 gives 3, or 4 with assoc -1. A non-live item
            // gives 0. Live lengths to its left are then added, so neighbours of length 5 and 2
            // turn 3 into 10.
            out.index = it->live() ? rp.item->clock - it->id.clock + (rp.assoc >= 0 ? 0 : 1) : 0;
            for (const detail::Item *n = it->left; n; n = n->left)
                if (n->live())
                    out.index += n->length;
        }
        return out;
    }
    // Without a character, the position sits at one end of the whole type: the end for assoc >= 0,
    // the start otherwise.
    const detail::Type *t = nullptr;
    if (rp.tname) {
        auto r = d.roots.find(*rp.tname);
        if (r == d.roots.end()) {
            out.rootName = *rp.tname; // an untouched root is an empty text
            out.index = 0;
            return out;
        }
        t = r->second.get();
    } else if (rp.type) {
        if (d.state(rp.type->client) <= rp.type->clock)
            return std::nullopt;
        const detail::Item *holder = d.findItem(*rp.type);
        if (!holder || holder->isGc() || !holder->type)
            return std::nullopt;
        t = holder->type.get();
    } else {
        return std::nullopt;
    }
    describe(t);
    out.index = rp.assoc >= 0 ? t->length : 0;
    return out;
}

} // namespace vantu::crdt
