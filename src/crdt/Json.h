#pragma once
// A small JSON value: enough to read and write relative positions and awareness states in the
// compact form peers produce. Numbers keep their source text so re-serialising does not change them.

#include "Result.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::crdt {

class JsonValue
{
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    static JsonValue null() { return {}; }
    static JsonValue boolean(bool b);
    static JsonValue number(double d);
    static JsonValue integer(long long v);
    static JsonValue string(std::string utf8);
    static JsonValue array(std::vector<JsonValue> items = {});
    static JsonValue object(std::vector<std::pair<std::string, JsonValue>> members = {});

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool asBool() const { return bool_; }
    double asNumber() const { return number_; }
    const std::string &asString() const { return text_; }
    const std::vector<JsonValue> &items() const { return items_; }
    const std::vector<std::pair<std::string, JsonValue>> &members() const { return members_; }
    // Object member by key, or nullptr.
    const JsonValue *find(std::string_view key) const;
    void set(std::string key, JsonValue value);

    std::string serialize() const; // compact, like JSON.stringify
    bool operator==(const JsonValue &other) const;

    static Result<JsonValue> parse(std::string_view text);

private:
    friend class JsonParser;
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string text_; // string value, or a number's source text
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

} // namespace vantu::crdt
