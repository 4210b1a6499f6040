/*
 * Loads an editing trace from JSON, inflating it first when it starts with the gzip magic bytes
 * and zlib is built in. loadTrace walks the text with a small cursor that accepts only a top-level
 * object with endContent, startContent and txns keys. Each [pos, del, "ins"] patch becomes a
 * record whose inserted text is appended to one shared UTF-16 buffer and referenced by offset and
 * length. The last patch seen when a transaction closes is flagged. Any other key or malformed
 * token makes the whole load return nullopt.
 */
#include "TraceFile.h"

#include "Json.h"
#include "Lib0.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef VANTU_HAVE_ZLIB
#include <zlib.h>
#endif

namespace vantu::bench {

namespace {

// A cursor over the JSON text that understands just the shapes a trace uses.
struct Scanner
{
    // A reference, so the text must outlive the cursor.
    const std::string &t;
    size_t i = 0;

    void ws()
    {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t'))
            ++i;
    }
    bool eat(char c)
    {
        ws();
        if (i < t.size() && t[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::optional<std::string> str()
    {
        ws();
        if (i >= t.size() || t[i] != '"')
            return std::nullopt;
        const size_t start = i;
        // Skips the character after each backslash so an escaped quote does not end the string.
        // The quoted slice is then decoded by JsonValue::parse.
        for (++i; i < t.size() && t[i] != '"'; ++i)
            if (t[i] == '\\')
                ++i;
        if (i >= t.size())
            return std::nullopt;
        ++i;
        auto v = crdt::JsonValue::parse(std::string_view(t).substr(start, i - start));
        if (!v || v->kind() != crdt::JsonValue::Kind::String)
            return std::nullopt;
        return v->asString();
    }
    std::optional<uint32_t> num()
    {
        ws();
        uint64_t v = 0;
        const size_t start = i;
        // Accepts only unsigned digits and stops taking them once the value reaches 2^31, leaving
        // any further digits unread.
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v < (1u << 31))
            v = v * 10 + uint64_t(t[i++] - '0');
        if (i == start)
            return std::nullopt;
        return uint32_t(v);
    }
};

} // namespace

std::optional<std::string> readMaybeGzip(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string raw = ss.str();
    // Input that does not start with 0x1f 0x8b is returned unchanged.
    if (raw.size() < 2 || uint8_t(raw[0]) != 0x1f || uint8_t(raw[1]) != 0x8b)
        return raw;
#ifdef VANTU_HAVE_ZLIB
    z_stream zs{};
    // 16 + MAX_WBITS tells zlib to expect a gzip header.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    std::string out;
    zs.next_in = reinterpret_cast<Bytef *>(raw.data());
    zs.avail_in = uInt(raw.size());
    char buf[1 << 16];
    int rc;
    // Inflates into a 64 KiB buffer and appends what each pass wrote, until the stream ends; any
    // other error fails the load.
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return out;
#else
    std::fprintf(stderr, "built without zlib: pass the trace uncompressed\n");
    return std::nullopt;
#endif
}

std::optional<Trace> loadTrace(const std::string &path)
{
    auto text = readMaybeGzip(path);
    if (!text) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return std::nullopt;
    }
    Trace trace;
    Scanner s{*text};
    if (!s.eat('{'))
        return std::nullopt;
    bool ok = true;
    while (ok && !s.eat('}')) {
        auto key = s.str();
        if (!key || !s.eat(':'))
            return std::nullopt;
        // startContent must be a string but is discarded.
        if (*key == "endContent" || *key == "startContent") {
            auto v = s.str();
            if (!v)
                return std::nullopt;
            if (*key == "endContent")
                trace.endContent = crdt::utf8ToUtf16(*v);
        } else if (*key == "txns") {
            if (!s.eat('['))
                return std::nullopt;
            while (!s.eat(']')) {
                // {"patches": [[pos, del, "ins"], …]} ; other keys of a transaction are not used here
                if (!s.eat('{'))
                    return std::nullopt;
                while (!s.eat('}')) {
                    auto k = s.str();
                    if (!k || !s.eat(':'))
                        return std::nullopt;
                    // Any other transaction key must have a string value, or the load fails.
                    if (*k != "patches") { // "time" and the like: a string we do not need
                        if (!s.str())
                            return std::nullopt;
                        s.eat(',');
                        continue;
                    }
                    if (!s.eat('['))
                        return std::nullopt;
                    while (!s.eat(']')) {
                        // Each eat gates the next read, so a missing bracket or comma leaves a
                        // nullopt and fails the check below.
                        auto pos = (s.eat('[') ? s.num() : std::nullopt);
                        auto del = (s.eat(',') ? s.num() : std::nullopt);
                        auto ins = (s.eat(',') ? s.str() : std::nullopt);
                        if (!pos || !del || !ins || !s.eat(']'))
                            return std::nullopt;
                        const std::u16string u = crdt::utf8ToUtf16(*ins);
                        // The offset is the buffer size before the append. lastOfTxn starts false
                        // and is set once the transaction closes.
                        trace.patches.push_back(
                            {*pos, *del, uint32_t(trace.inserted.size()), uint32_t(u.size()), false});
                        trace.inserted += u;
                        // Commas are eaten optionally throughout, so a missing or trailing comma
                        // between elements is still accepted.
                        s.eat(',');
                    }
                    s.eat(',');
                }
                if (!trace.patches.empty())
                    trace.patches.back().lastOfTxn = true;
                s.eat(',');
            }
        } else {
            return std::nullopt;
        }
        s.eat(',');
    }
    return trace;
}

} // namespace vantu::bench
