/*
 * Reads and writes JSON text. JsonParser moves one index through a string_view, recursing for each
 * nested array or object up to MAX_JSON_DEPTH, and builds a tree of JsonValue. Numbers keep their
 * source text so serialize writes them back unchanged; strings are stored as UTF-8 with escapes
 * resolved. Objects keep members in insertion order, a repeated key replaces the earlier value in
 * place, and equality ignores member order. Every parse error reports the offset where parsing
 * stopped.
 */
#include "Json.h"

#include "Lib0.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vantu::crdt {

namespace {
constexpr int MAX_JSON_DEPTH = 64;

// Builds the UTF-16 form of the code point, as a surrogate pair above 0xFFFF, then reuses
// utf16ToUtf8. Example: 0x1F600 minus 0x10000 is 0xF600, which gives 0xD800+0x3D and 0xDC00+0x200.
void appendUtf8(std::string &out, uint32_t cp)
{
    std::u16string one;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        one.push_back(char16_t(0xd800 + (cp >> 10)));
        one.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
    } else {
        one.push_back(char16_t(cp));
    }
    out += utf16ToUtf8(one);
}

void writeString(std::string &out, const std::string &s)
{
    out.push_back('"');
    // Reading as unsigned char makes bytes at 0x80 and above compare above 0x20 instead of
    // negative.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}
} // namespace

class JsonParser
{
public:
    explicit JsonParser(std::string_view t)
        : t_(t)
    {
    }

    // The whole text must be a single value, optionally surrounded by whitespace.
    Result<JsonValue> parseDocument()
    {
        auto v = parseValue(0);
        if (!v)
            return v;
        skipWs();
        if (i_ != t_.size())
            return fail("trailing characters");
        return v;
    }

private:
    Error fail(const char *what) const
    {
        return {ErrorCode::InvalidJson, std::string("invalid JSON: ") + what + " at " + std::to_string(i_)};
    }
    void skipWs()
    {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    // The caller has i_ within the text, and substr clamps at the end, so a cut-off word compares
    // unequal.
    bool literal(std::string_view word)
    {
        if (t_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }

    Result<JsonValue> parseValue(int depth)
    {
        // Top-level values are at depth 0, and each array or object level adds one.
        if (depth > MAX_JSON_DEPTH)
            return fail("nested too deeply");
        skipWs();
        if (i_ >= t_.size())
            return fail("unexpected end");
        const char c = t_[i_];
        // The first character picks the branch; anything unmatched goes to parseNumber, which
        // rejects text that is not a number.
        if (c == 'n')
            return literal("null") ? Result<JsonValue>(JsonValue()) : fail("bad literal");
        if (c == 't')
            return literal("true") ? Result<JsonValue>(JsonValue::boolean(true)) : fail("bad literal");
        if (c == 'f')
            return literal("false") ? Result<JsonValue>(JsonValue::boolean(false)) : fail("bad literal");
        if (c == '"') {
            auto s = parseString();
            if (!s)
                return s.error();
            return JsonValue::string(std::move(*s));
        }
        if (c == '[') {
            ++i_;
            JsonValue arr = JsonValue::array();
            skipWs();
            // Only an immediately closing bracket makes an empty array. [1,] fails because the
            // value after the comma starts with ].
            if (i_ < t_.size() && t_[i_] == ']') {
                ++i_;
                return arr;
            }
            for (;;) {
                auto v = parseValue(depth + 1);
                if (!v)
                    return v;
                arr.items_.push_back(std::move(*v));
                skipWs();
                if (i_ < t_.size() && t_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < t_.size() && t_[i_] == ']') {
                    ++i_;
                    return arr;
                }
                return fail("expected , or ]");
            }
        }
        if (c == '{') {
            ++i_;
            JsonValue obj = JsonValue::object();
            skipWs();
            if (i_ < t_.size() && t_[i_] == '}') {
                ++i_;
                return obj;
            }
            for (;;) {
                skipWs();
                // Object keys must be strings.
                if (i_ >= t_.size() || t_[i_] != '"')
                    return fail("expected key");
                auto key = parseString();
                if (!key)
                    return key.error();
                skipWs();
                if (i_ >= t_.size() || t_[i_] != ':')
                    return fail("expected :");
                ++i_;
                auto v = parseValue(depth + 1);
                if (!v)
                    return v;
                // A repeated key keeps its first position and takes the later value.
                obj.set(std::move(*key), std::move(*v));
                skipWs();
                if (i_ < t_.size() && t_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < t_.size() && t_[i_] == '}') {
                    ++i_;
                    return obj;
                }
                return fail("expected , or }");
            }
        }
        return parseNumber();
    }

    // Follows the JSON number grammar: an optional minus, then integer digits, then an optional
    // fraction and exponent. A leading + or a bare . is rejected. The source text is kept, so
    // "-0.50e+2" serializes as written while number_ holds -50.
    Result<JsonValue> parseNumber()
    {
        const size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-')
            ++i_;
        auto digits = [&] {
            const size_t s = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9')
                ++i_;
            return i_ - s;
        };
        const size_t intStart = i_;
        const size_t intDigits = digits();
        // No digits, or a leading zero on a longer integer such as "07", is rejected; "0" and
        // "0.5" pass.
        if (intDigits == 0 || (intDigits > 1 && t_[intStart] == '0'))
            return fail("bad number");
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            if (digits() == 0)
                return fail("bad fraction");
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-'))
                ++i_;
            if (digits() == 0)
                return fail("bad exponent");
        }
        JsonValue v;
        v.kind_ = JsonValue::Kind::Number;
        v.text_ = std::string(t_.substr(start, i_ - start));
        v.number_ = std::strtod(v.text_.c_str(), nullptr);
        return v;
    }

    // The caller has checked that i_ points at the opening quote. Raw bytes are copied through,
    // and the whole result is checked as UTF-8 once the closing quote arrives.
    Result<std::string> parseString()
    {
        ++i_; // opening quote
        std::string out;
        while (i_ < t_.size()) {
            const unsigned char c = t_[i_++];
            if (c == '"') {
                if (!isValidUtf8(out))
                    return fail("string is not UTF-8");
                return out;
            }
            if (c < 0x20)
                return fail("control character in string");
            if (c != '\\') {
                out.push_back(char(c));
                continue;
            }
            // A backslash at the end of the text falls through to the unterminated-string error.
            if (i_ >= t_.size())
                break;
            const char e = t_[i_++];
            switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                // Reads exactly four hex digits of either case and advances i_; it fails if fewer
                // than four remain.
                auto hex4 = [&](uint32_t &v) {
                    if (i_ + 4 > t_.size())
                        return false;
                    v = 0;
                    for (int k = 0; k < 4; ++k) {
                        const char h = t_[i_++];
                        v <<= 4;
                        if (h >= '0' && h <= '9')
                            v |= uint32_t(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            v |= uint32_t(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            v |= uint32_t(h - 'A' + 10);
                        else
                            return false;
                    }
                    return true;
                };
                uint32_t cp;
                if (!hex4(cp))
                    return fail("bad \\u escape");
                if (cp >= 0xd800 && cp <= 0xdbff && i_ + 6 <= t_.size() && t_[i_] == '\\' && t_[i_ + 1] == 'u') {
                    const size_t save = i_;
                    i_ += 2;
                    uint32_t lo;
                    if (hex4(lo) && lo >= 0xdc00 && lo <= 0xdfff)
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                    else
                        i_ = save;
                }
                if (cp >= 0xd800 && cp <= 0xdfff)
                    cp = 0xfffd; // a lone surrogate has no UTF-8 form
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }

    std::string_view t_;
    size_t i_ = 0;
};

JsonValue JsonValue::boolean(bool b)
{
    JsonValue v;
    v.kind_ = Kind::Bool;
    v.bool_ = b;
    return v;
}

JsonValue JsonValue::number(double d)
{
    JsonValue v;
    v.kind_ = Kind::Number;
    v.number_ = d;
    if (!std::isfinite(d)) {
        v.kind_ = Kind::Null; // JSON.stringify writes null for these
        return v;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    v.text_.assign(buf, r.ptr);
    return v;
}

// The exact decimal text is kept even where double(i) cannot hold i exactly.
JsonValue JsonValue::integer(long long i)
{
    JsonValue v;
    v.kind_ = Kind::Number;
    v.number_ = double(i);
    v.text_ = std::to_string(i);
    return v;
}

JsonValue JsonValue::string(std::string utf8)
{
    JsonValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(utf8);
    return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items)
{
    JsonValue v;
    v.kind_ = Kind::Array;
    v.items_ = std::move(items);
    return v;
}

JsonValue JsonValue::object(std::vector<std::pair<std::string, JsonValue>> members)
{
    JsonValue v;
    v.kind_ = Kind::Object;
    v.members_ = std::move(members);
    return v;
}

// A linear search returning the first match; set keeps keys unique, so that match is the only one.
const JsonValue *JsonValue::find(std::string_view key) const
{
    for (const auto &[k, v] : members_)
        if (k == key)
            return &v;
    return nullptr;
}

void JsonValue::set(std::string key, JsonValue value)
{
    for (auto &[k, v] : members_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    members_.emplace_back(std::move(key), std::move(value));
}

// Writes compact JSON with no whitespace; numbers come from their stored text.
std::string JsonValue::serialize() const
{
    std::string out;
    switch (kind_) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return bool_ ? "true" : "false";
    case Kind::Number:
        return text_;
    case Kind::String:
        writeString(out, text_);
        return out;
    case Kind::Array:
        out.push_back('[');
        for (size_t i = 0; i < items_.size(); ++i) {
            if (i)
                out.push_back(',');
            out += items_[i].serialize();
        }
        out.push_back(']');
        return out;
    case Kind::Object:
        out.push_back('{');
        for (size_t i = 0; i < members_.size(); ++i) {
            if (i)
                out.push_back(',');
            writeString(out, members_[i].first);
            out.push_back(':');
            out += members_[i].second.serialize();
        }
        out.push_back('}');
        return out;
    }
    return out;
}

// Numbers compare by double value, so 1.0 and 1 are equal although they serialize differently.
// Arrays compare in order, while objects need the same size and an equal value for each key in any
// order.
bool JsonValue::operator==(const JsonValue &o) const
{
    if (kind_ != o.kind_)
        return false;
    switch (kind_) {
    case Kind::Null:
        return true;
    case Kind::Bool:
        return bool_ == o.bool_;
    case Kind::Number:
        return number_ == o.number_;
    case Kind::String:
        return text_ == o.text_;
    case Kind::Array:
        return items_ == o.items_;
    case Kind::Object:
        if (members_.size() != o.members_.size())
            return false;
        for (const auto &[k, v] : members_) {
            const JsonValue *other = o.find(k);
            if (!other || !(*other == v))
                return false;
        }
        return true;
    }
    return false;
}

// A fresh parser is used for each call, so nothing carries over between parses.
Result<JsonValue> JsonValue::parse(std::string_view text)
{
    return JsonParser(text).parseDocument();
}

} // namespace vantu::crdt
