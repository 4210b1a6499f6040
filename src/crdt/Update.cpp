/*
 * Decodes version-1 updates into DecodedUpdate values and implements the cutting, joining and
 * writing of Content. decodeUpdate reads groups of structs per client, reads each struct through
 * readStruct, and finally reads the delete set. readStruct reads the info byte, origins and
 * parent, then calls readContent for the payload. Each struct's clock is the previous one plus its
 * length. Every read is checked and JSON payloads are parsed to prove they are valid, so any
 * failure returns an error before a partial update can escape. splitOff, tryAppend and write keep
 * the payload layouts that readContent fills, so content can be cut at a clock, fused with a
 * neighbour and re-encoded from an offset.
 */
#include "Update.h"

#include "Json.h"

namespace vantu::crdt {

namespace {

Error malformed(const std::string &what)
{
    return {ErrorCode::Malformed, what};
}

bool isHighSurrogate(char16_t c)
{
    return c >= 0xd800 && c <= 0xdbff;
}

// Created on first use, so kinds without data keep a null payload.
ContentPayload &payloadOf(Content &c)
{
    if (!c.payload)
        c.payload = std::make_unique<ContentPayload>();
    return *c.payload;
}

// Parses only to validate; the parsed value is dropped and the text is kept as it came.
Status requireJson(const std::string &text)
{
    if (auto v = JsonValue::parse(text); !v)
        return v.error();
    return {};
}

// Reads the content of an item; returns its length in clocks.
Result<uint64_t> readContent(Decoder &d, ContentKind kind, Content &c)
{
    c.kind = kind;
    switch (kind) {
    case ContentKind::Deleted: {
        auto len = d.readVarUint();
        if (!len)
            return len.error();
        // Deleted content carries only its length.
        return *len;
    }
    case ContentKind::Json: {
        auto n = d.readVarUint();
        if (!n)
            return n.error();
        auto &p = payloadOf(c);
        for (uint64_t i = 0; i < *n; ++i) {
            auto s = d.readVarString(); // each step consumes input, so a lying count just runs out
            if (!s)
                return s.error();
            // The text undefined is accepted as it is; every other entry must parse as JSON.
            if (*s != "undefined")
                if (auto st = requireJson(*s); !st)
                    return st.error();
            p.values.push_back(std::move(*s));
        }
        return *n;
    }
    case ContentKind::Binary: {
        auto bytes = d.readVarUint8Array();
        if (!bytes)
            return bytes.error();
        payloadOf(c).data.assign(reinterpret_cast<const char *>(bytes->data()), bytes->size());
        // Binary, embed, format, type and doc contents each take one clock.
        return 1;
    }
    case ContentKind::String: {
        auto s = d.readVarString();
        if (!s)
            return s.error();
        c.text = utf8ToUtf16(*s);
        // The length counts UTF-16 units: "héllo" gives 5, and a single emoji gives 2.
        return c.text.size();
    }
    case ContentKind::Embed: {
        auto s = d.readVarString();
        if (!s)
            return s.error();
        if (auto st = requireJson(*s); !st)
            return st.error();
        payloadOf(c).data = std::move(*s);
        return 1;
    }
    case ContentKind::Format: {
        auto key = d.readVarString();
        if (!key)
            return key.error();
        auto value = d.readVarString();
        if (!value)
            return value.error();
        if (auto st = requireJson(*value); !st)
            return st.error();
        auto &p = payloadOf(c);
        p.key = std::move(*key);
        p.data = std::move(*value);
        return 1;
    }
    case ContentKind::Type: {
        auto ref = d.readVarUint();
        if (!ref)
            return ref.error();
        // Refs 0 to 6 are accepted; 3 and 5 also carry a name, which is stored in key.
        if (*ref > 6)
            return Error{ErrorCode::UnknownContent, "unknown type ref " + std::to_string(*ref)};
        auto &p = payloadOf(c);
        p.typeRef = *ref;
        if (*ref == 3 || *ref == 5) {
            auto name = d.readVarString();
            if (!name)
                return name.error();
            p.key = std::move(*name);
        }
        return 1;
    }
    case ContentKind::Any: {
        auto n = d.readVarUint();
        if (!n)
            return n.error();
        auto &p = payloadOf(c);
        for (uint64_t i = 0; i < *n; ++i) {
            auto raw = d.readAnyRaw();
            if (!raw)
                return raw.error();
            // Any values stay in their encoded form and are copied raw.
            p.values.emplace_back(reinterpret_cast<const char *>(raw->data()), raw->size());
        }
        return *n;
    }
    case ContentKind::Doc: {
        auto guid = d.readVarString();
        if (!guid)
            return guid.error();
        auto opts = d.readAnyRaw();
        if (!opts)
            return opts.error();
        auto &p = payloadOf(c);
        p.key = std::move(*guid);
        p.data.assign(reinterpret_cast<const char *>(opts->data()), opts->size());
        return 1;
    }
    default:
        return Error{ErrorCode::UnknownContent, "unknown content ref"};
    }
}

Status readStruct(Decoder &d, uint64_t client, uint64_t clock, DecodedStruct &s)
{
    auto info = d.readUint8();
    if (!info)
        return info.error();
    s.info = *info;
    s.id = {client, clock};
    // Example: info 0x84 is ref 4, a string, with an origin.
    const unsigned ref = *info & 0x1f;
    // Refs 0 and 10 are gc and skip ranges: only a length follows, with no origins or parent.
    if (ref == 0 || ref == 10) {
        s.content.kind = ref == 0 ? ContentKind::Gc : ContentKind::Skip;
        auto len = d.readVarUint();
        if (!len)
            return len.error();
        s.length = *len;
    } else if (ref <= 9) {
        if (*info & 0x80) {
            auto o = readId(d);
            if (!o)
                return o.error();
            s.origin = *o;
        }
        if (*info & 0x40) {
            auto o = readId(d);
            if (!o)
                return o.error();
            s.rightOrigin = *o;
        }
        // The parent is present only when neither origin is; a parentInfo of 1 means a root type
        // named by a string, and any other value means an item id.
        if ((*info & 0xc0) == 0) {
            auto parentInfo = d.readVarUint();
            if (!parentInfo)
                return parentInfo.error();
            if (*parentInfo == 1) {
                auto name = d.readVarString();
                if (!name)
                    return name.error();
                s.parentKind = ParentKind::Root;
                s.parentName = std::move(*name);
            } else {
                auto p = readId(d);
                if (!p)
                    return p.error();
                s.parentKind = ParentKind::Item;
                s.parentId = *p;
            }
            // Bit 0x20 adds a sub key, and it is read only together with a written parent.
            if (*info & 0x20) {
                auto sub = d.readVarString();
                if (!sub)
                    return sub.error();
                s.parentSub = std::move(*sub);
            }
        }
        auto len = readContent(d, ContentKind(ref), s.content);
        if (!len)
            return len.error();
        s.length = *len;
    } else {
        return Error{ErrorCode::UnknownContent, "unknown struct ref " + std::to_string(ref)};
    }
    // Empty structs would give two structs one clock; nothing valid writes them.
    if (s.length == 0)
        return malformed("struct of length 0");
    // Keeps clock + length within MAX_SAFE_INTEGER.
    if (s.length > MAX_SAFE_INTEGER - clock)
        return malformed("struct clock past 2^53");
    // A reference to the author's own later clock can never be satisfied.
    auto selfAhead = [&](const std::optional<Id> &target) {
        // Example: client 3 at clock 10 may point at {3, 9} but not at {3, 10} or later.
        return target && target->client == client && target->clock >= clock;
    };
    if (selfAhead(s.origin) || selfAhead(s.rightOrigin) ||
        (s.parentKind == ParentKind::Item && s.parentId.client == client && s.parentId.clock >= clock))
        return malformed("struct refers to its own future");
    return {};
}

} // namespace

// offset must lie within the content; length is not used.
Content Content::splitOff(uint64_t offset, uint64_t /*length*/)
{
    Content right;
    right.kind = kind;
    switch (kind) {
    case ContentKind::String:
        // Example: "ab" cut at 1 keeps "a" here and returns "b".
        right.text = text.substr(offset);
        text.resize(offset);
        // A pair cut in half cannot be written as UTF-8: both halves become U+FFFD, as peers do.
        if (!text.empty() && isHighSurrogate(text.back())) {
            // Example: "a" followed by one emoji, cut at 2, leaves "a" with U+FFFD here and a lone
            // U+FFFD on the right.
            text.back() = u'\ufffd';
            if (!right.text.empty())
                right.text[0] = u'\ufffd';
        }
        break;
    case ContentKind::Json:
    case ContentKind::Any:
        if (payload) {
            auto &p = payloadOf(right);
            // Values move one per clock: four values cut at 1 leave one here and put three in the
            // returned part.
            p.values.assign(payload->values.begin() + std::ptrdiff_t(offset), payload->values.end());
            payload->values.resize(offset);
        }
        break;
    // For the remaining kinds the right part gets only the kind; Deleted, Gc and Skip hold no data
    // in Content, and the others are one clock long.
    default:
        break;
    }
    return right;
}

bool Content::tryAppend(const Content &right)
{
    // Only contents of the same kind fuse.
    if (kind != right.kind)
        return false;
    switch (kind) {
    case ContentKind::String:
        text += right.text;
        return true;
    // Deleted and Gc content holds no data here, so fusing has nothing to join.
    case ContentKind::Deleted:
    case ContentKind::Gc:
        return true;
    case ContentKind::Json:
    case ContentKind::Any:
        if (right.payload) {
            auto &p = payloadOf(*this);
            p.values.insert(p.values.end(), right.payload->values.begin(), right.payload->values.end());
        }
        return true;
    // Skip and the one-clock kinds are never fused.
    default:
        return false;
    }
}

void Content::write(Encoder &e, uint64_t offset, uint64_t length) const
{
    // A null payload is written as an empty one.
    static const ContentPayload empty;
    const ContentPayload &p = payload ? *payload : empty;
    switch (kind) {
    case ContentKind::Gc:
    case ContentKind::Skip:
    case ContentKind::Deleted:
        // length is the struct's length here, so writing from offset gives the length that is
        // left.
        e.writeVarUint(length - offset);
        break;
    case ContentKind::Json:
    case ContentKind::Any:
        // The count and the values both start at offset, mirroring splitOff.
        e.writeVarUint(p.values.size() - offset);
        for (size_t i = offset; i < p.values.size(); ++i) {
            if (kind == ContentKind::Json)
                e.writeVarString(std::string_view(p.values[i]));
            else
                e.writeRaw(std::string_view(p.values[i]));
        }
        break;
    case ContentKind::Binary:
        // The bytes go out length-prefixed, the layout that readVarUint8Array reads back.
        e.writeVarString(std::string_view(p.data));
        break;
    case ContentKind::String:
        // The UTF-16 tail from offset is written as a var string; the reader turns it back with
        // readVarString and utf8ToUtf16.
        e.writeVarString(std::u16string_view(text).substr(offset));
        break;
    case ContentKind::Embed:
        e.writeVarString(std::string_view(p.data));
        break;
    case ContentKind::Format:
        e.writeVarString(std::string_view(p.key));
        e.writeVarString(std::string_view(p.data));
        break;
    case ContentKind::Type:
        e.writeVarUint(p.typeRef);
        // Same refs as in readContent: only 3 and 5 carry a name.
        if (p.typeRef == 3 || p.typeRef == 5)
            e.writeVarString(std::string_view(p.key));
        break;
    case ContentKind::Doc:
        e.writeVarString(std::string_view(p.key));
        e.writeRaw(std::string_view(p.data));
        break;
    }
}

Result<DecodedUpdate> decodeUpdate(ByteView bytes)
{
    Decoder d(bytes);
    DecodedUpdate u;
    auto groups = d.readVarUint();
    if (!groups)
        return groups.error();
    for (uint64_t g = 0; g < *groups; ++g) {
        auto count = d.readVarUint();
        if (!count)
            return count.error();
        auto client = d.readVarUint();
        if (!client)
            return client.error();
        auto clock = d.readVarUint();
        if (!clock)
            return clock.error();
        // Checked before reserve, so a huge count cannot reserve memory that the input could never
        // fill.
        if (*count > d.remaining()) // every struct takes at least one byte
            return Error{ErrorCode::UnexpectedEnd, "struct count exceeds the input"};
        DecodedGroup group;
        group.client = *client;
        group.firstClock = *clock;
        group.structs.reserve(size_t(*count));
        // Structs in a group are contiguous: after a first struct of length 3 at clock 0, the next
        // one starts at clock 3.
        uint64_t next = *clock;
        for (uint64_t i = 0; i < *count; ++i) {
            DecodedStruct s;
            if (auto st = readStruct(d, *client, next, s); !st)
                return st.error();
            next += s.length;
            group.structs.push_back(std::move(s));
        }
        u.groups.push_back(std::move(group));
    }
    // The delete set follows the last group.
    auto ds = DeleteSet::read(d);
    if (!ds)
        return ds.error();
    u.deleteSet = std::move(*ds);
    // Trailing bytes are tolerated, as peers do: some transports pad frames.
    return u;
}

} // namespace vantu::crdt
