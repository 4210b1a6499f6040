/*
 * Implements the byte-level encoding that frames are built from. An Encoder appends
 * variable-length integers, length-prefixed byte arrays and strings to a growing buffer. A Decoder
 * walks a borrowed byte span with a cursor and returns an Error instead of reading past the end or
 * accepting integers above 2^53-1. Tagged "any" values are skipped by their structure, so their
 * raw bytes can be passed on without being interpreted. Free helpers check strict UTF-8, convert
 * between UTF-8 and UTF-16, count UTF-16 units, and translate bytes to and from hex.
 */
#include "Lib0.h"

namespace vantu::crdt {

namespace {
// Shared by every read that finds fewer bytes than it needs, so all truncations report the same
// code.
Error unexpectedEnd()
{
    return {ErrorCode::UnexpectedEnd, "unexpected end of input"};
}
} // namespace

// Writes little-endian groups of seven bits, with the high bit set on every byte but the last;
// e.g. 300 (0x12C) is written as 0xAC 0x02.
void Encoder::writeVarUint(uint64_t v)
{
    while (v > 0x7f) {
        buf_.push_back(uint8_t(0x80 | (v & 0x7f)));
        v >>= 7;
    }
    buf_.push_back(uint8_t(v));
}

// The first byte carries a continuation bit (0x80), a sign bit (0x40) and the low six bits of the
// magnitude; later bytes carry seven bits each. For example 100 becomes 0xA4 0x01 and -5 becomes
// 0x45.
void Encoder::writeVarInt(int64_t v)
{
    const bool negative = v < 0;
    // Subtracting from zero in unsigned arithmetic yields the magnitude even for the most negative
    // int64_t, where negating the signed value would overflow.
    uint64_t m = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    buf_.push_back(uint8_t((m > 0x3f ? 0x80 : 0) | (negative ? 0x40 : 0) | (m & 0x3f)));
    m >>= 6;
    while (m > 0) {
        buf_.push_back(uint8_t((m > 0x7f ? 0x80 : 0) | (m & 0x7f)));
        m >>= 7;
    }
}

void Encoder::writeVarUint8Array(ByteView bytes)
{
    writeVarUint(bytes.size());
    writeRaw(bytes);
}

void Encoder::writeVarString(std::string_view utf8)
{
    writeVarUint(utf8.size());
    writeRaw(utf8);
}

// The length prefix counts UTF-8 bytes after conversion, not UTF-16 units.
void Encoder::writeVarString(std::u16string_view utf16)
{
    writeVarString(utf16ToUtf8(utf16));
}

Result<uint8_t> Decoder::readUint8()
{
    if (pos_ >= data_.size())
        return unexpectedEnd();
    return data_[pos_++];
}

// Inverse of writeVarUint. It accepts at most eleven bytes, and the eleventh must end the value.
// Once the groups reach bit 53 they may carry only zero bits.
Result<uint64_t> Decoder::readVarUint()
{
    uint64_t value = 0;
    unsigned shift = 0;
    for (;;) {
        if (pos_ >= data_.size())
            return unexpectedEnd();
        const uint8_t b = data_[pos_++];
        if (shift >= 53 && (b & 0x7f) != 0)
            return Error{ErrorCode::IntegerOverflow, "varuint exceeds 2^53-1"};
        // Shifting by 64 or more is undefined in C++, so the all-zero groups allowed that far out
        // are not merged.
        if (shift < 64)
            value |= uint64_t(b & 0x7f) << shift;
        // Catches the group starting at bit 49 whose upper bits spill past bit 52.
        if (value > MAX_SAFE_INTEGER)
            return Error{ErrorCode::IntegerOverflow, "varuint exceeds 2^53-1"};
        if ((b & 0x80) == 0)
            return value;
        shift += 7;
        // Stops a run of 0x80 continuation bytes, which add no bits, from being accepted at any
        // length.
        if (shift > 70)
            return Error{ErrorCode::IntegerOverflow, "varuint too long"};
    }
}

// Inverse of writeVarInt, with the same limits as readVarUint. The first byte holds only six
// magnitude bits, so it cannot overflow on its own. A set sign bit with zero magnitude decodes as
// 0.
Result<int64_t> Decoder::readVarInt()
{
    if (pos_ >= data_.size())
        return unexpectedEnd();
    uint8_t b = data_[pos_++];
    uint64_t m = b & 0x3f;
    const bool negative = (b & 0x40) != 0;
    unsigned shift = 6;
    while (b & 0x80) {
        if (pos_ >= data_.size())
            return unexpectedEnd();
        b = data_[pos_++];
        if (shift >= 53 && (b & 0x7f) != 0)
            return Error{ErrorCode::IntegerOverflow, "varint exceeds 2^53-1"};
        if (shift < 64)
            m |= uint64_t(b & 0x7f) << shift;
        if (m > MAX_SAFE_INTEGER)
            return Error{ErrorCode::IntegerOverflow, "varint exceeds 2^53-1"};
        shift += 7;
        if (shift > 70)
            return Error{ErrorCode::IntegerOverflow, "varint too long"};
    }
    return negative ? -int64_t(m) : int64_t(m);
}

// Returns a view into the decoder's input, not a copy, so the result is only usable while that
// buffer lives. Comparing against remaining() rather than computing pos_ + n cannot wrap around.
Result<ByteView> Decoder::readBytes(size_t n)
{
    if (n > remaining())
        return unexpectedEnd();
    ByteView v = data_.subspan(pos_, n);
    pos_ += n;
    return v;
}

Result<ByteView> Decoder::readVarUint8Array()
{
    auto n = readVarUint();
    if (!n)
        return n.error();
    return readBytes(size_t(*n)); // checked against what is left, never allocated up front
}

// Copies the bytes into a string only after they pass the strict UTF-8 check.
Result<std::string> Decoder::readVarString()
{
    auto bytes = readVarUint8Array();
    if (!bytes)
        return bytes.error();
    std::string_view s(reinterpret_cast<const char *>(bytes->data()), bytes->size());
    if (!isValidUtf8(s))
        return Error{ErrorCode::InvalidUtf8, "string is not valid UTF-8"};
    return std::string(s);
}

// The span runs from the tag through the last byte of the value, nested values included. On
// failure the cursor stays wherever the skip stopped.
Result<ByteView> Decoder::readAnyRaw()
{
    const size_t start = pos_;
    if (auto st = skipAny(0); !st)
        return st.error();
    return data_.subspan(start, pos_ - start);
}

// Recursive walk over one tagged value. depth counts the enclosing arrays and objects, so nesting
// beyond MAX_ANY_DEPTH fails before the stack grows further.
Status Decoder::skipAny(int depth)
{
    if (depth > MAX_ANY_DEPTH)
        return Error{ErrorCode::Malformed, "any value nested too deeply"};
    auto tag = readUint8();
    if (!tag)
        return tag.error();
    switch (*tag) {
    case 127: // undefined
    case 126: // null
    case 121: // false
    case 120: // true
        return {};
    case 125:
        if (auto v = readVarInt(); !v)
            return v.error();
        return {};
    // A fixed four-byte payload, skipped without being decoded.
    case 124:
        if (auto v = readBytes(4); !v)
            return v.error();
        return {};
    // Both tags carry a fixed eight-byte payload.
    case 123:
    case 122:
        if (auto v = readBytes(8); !v)
            return v.error();
        return {};
    case 119:
        if (auto v = readVarString(); !v)
            return v.error();
        return {};
    // An object: a count followed by that many key-string and value pairs. Each pair takes at
    // least two bytes, so a huge count fails with UnexpectedEnd once the input runs out.
    case 118: {
        auto n = readVarUint();
        if (!n)
            return n.error();
        for (uint64_t i = 0; i < *n; ++i) {
            if (auto k = readVarString(); !k)
                return k.error();
            if (auto st = skipAny(depth + 1); !st)
                return st;
        }
        return {};
    }
    // An array: a count followed by that many values, each at least one tag byte long.
    case 117: {
        auto n = readVarUint();
        if (!n)
            return n.error();
        for (uint64_t i = 0; i < *n; ++i)
            if (auto st = skipAny(depth + 1); !st)
                return st;
        return {};
    }
    case 116:
        if (auto v = readVarUint8Array(); !v)
            return v.error();
        return {};
    default:
        return Error{ErrorCode::UnknownContent, "unknown any tag " + std::to_string(*tag)};
    }
}

bool isValidUtf8(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms. Those two, stray
        // continuations 0x80–0xBF, and 0xF5 and above all fall to the else branch.
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Three- and four-byte overlongs show only after decoding, e.g. E0 80 80 gives 0, below
        // 0x800, and F4 90 80 80 gives 0x110000, past the top.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        // Surrogate code points, e.g. ED A0 80 decoding to 0xD800, are not allowed in UTF-8.
        if (cp >= 0xd800 && cp <= 0xdfff)
            return false;
        i += len;
    }
    return true;
}

// Expects input that is already valid, since continuation bytes are not checked. A sequence cut
// short at the end becomes one U+FFFD and ends the loop. Reserving the byte count is enough
// because no code point needs more UTF-16 units than UTF-8 bytes.
std::u16string utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        uint32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if (c < 0xe0 && i + 1 < n) {
            cp = ((c & 0x1f) << 6) | (p[i + 1] & 0x3f);
            i += 2;
        } else if (c < 0xf0 && i + 2 < n) {
            cp = ((c & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f);
            i += 3;
        } else if (i + 3 < n) {
            cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3f) << 12) | ((p[i + 2] & 0x3f) << 6) | (p[i + 3] & 0x3f);
            i += 4;
        } else {
            cp = 0xfffd;
            i = n;
        }
        // Above U+FFFF a surrogate pair is emitted; e.g. U+1F600 leaves 0xF600, giving 0xD83D and
        // then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 + (cp >> 10)));
            out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// The reservation is a lower bound, since each unit produces at least one byte.
std::string utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        if (cp < 0x80) {
            out.push_back(char(cp));
            continue;
        }
        // A high surrogate followed by a low one combines into one code point; e.g. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < n && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (s[i + 1] - 0xdc00);
            ++i;
        } else if (cp >= 0xd800 && cp <= 0xdfff) {
            cp = 0xfffd;
        }
        if (cp < 0x800) {
            out.push_back(char(0xc0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xe0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(char(0xf0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(char(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

// Counts lead bytes and skips continuations. Four-byte leads count twice because they become a
// surrogate pair; e.g. 61 F0 9F 98 80 gives 3.
size_t utf16Length(std::string_view s)
{
    size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xc0) != 0x80)
            units += (c >= 0xf0) ? 2 : 1;
    }
    return units;
}

// Lowercase output, two digits per byte, high nibble first.
std::string toHex(ByteView bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Accepts either case. Empty input yields empty bytes, while an odd length or any non-hex
// character fails.
Result<Bytes> fromHex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2)
        return Error{ErrorCode::Malformed, "odd number of hex digits"};
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return Error{ErrorCode::Malformed, "not a hex digit"};
        out[i] = uint8_t(hi * 16 + lo);
    }
    return out;
}

} // namespace vantu::crdt
