#pragma once
// The binary primitives every frame and update is built from: LEB128 varuints, sign-and-magnitude
// varints, length-prefixed byte arrays and UTF-8 strings, and the tagged "any" values.

#include "Result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::crdt {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Peers are JavaScript programs: integers beyond this do not survive a round trip there.
inline constexpr uint64_t MAX_SAFE_INTEGER = (uint64_t(1) << 53) - 1;
// Nested "any" arrays and objects deeper than this are rejected instead of recursing further.
inline constexpr int MAX_ANY_DEPTH = 64;

class Encoder
{
public:
    void writeUint8(uint8_t v) { buf_.push_back(v); }
    void writeVarUint(uint64_t v);
    void writeVarInt(int64_t v);
    void writeVarUint8Array(ByteView bytes);
    void writeVarString(std::string_view utf8);
    void writeVarString(std::u16string_view utf16); // lone surrogates become U+FFFD
    void writeRaw(ByteView bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
    void writeRaw(std::string_view bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
    const Bytes &bytes() const { return buf_; }
    Bytes take() { return std::move(buf_); }
    size_t size() const { return buf_.size(); }

private:
    Bytes buf_;
};

class Decoder
{
public:
    explicit Decoder(ByteView data)
        : data_(data)
    {
    }
    bool atEnd() const { return pos_ >= data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    size_t position() const { return pos_; }

    Result<uint8_t> readUint8();
    Result<uint64_t> readVarUint();
    Result<int64_t> readVarInt();
    Result<ByteView> readVarUint8Array();
    Result<std::string> readVarString(); // validated UTF-8
    Result<ByteView> readBytes(size_t n);
    // Skips one "any" value and returns its encoded bytes (tag included).
    Result<ByteView> readAnyRaw();

private:
    Status skipAny(int depth);
    ByteView data_;
    size_t pos_ = 0;
};

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view s);
// Conversions between the wire's UTF-8 and the UTF-16 code units all lengths are counted in.
std::u16string utf8ToUtf16(std::string_view valid);
std::string utf16ToUtf8(std::u16string_view s); // lone surrogates become U+FFFD
size_t utf16Length(std::string_view validUtf8);

std::string toHex(ByteView bytes);
Result<Bytes> fromHex(std::string_view hex);

} // namespace vantu::crdt
