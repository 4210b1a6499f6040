#pragma once
// Error values for everything that reads outside input: nothing in this library throws on bad bytes.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantu::crdt {

enum class ErrorCode {
    UnexpectedEnd,   // input ended inside a value
    IntegerOverflow, // a varuint or varint past 2^53-1
    InvalidUtf8,     // a string that is not strict UTF-8
    UnknownContent,  // a struct or "any" tag this format does not define
    Malformed,       // a value that cannot be right (zero length, clock overflow, self reference…)
    TrailingData,    // bytes left after a complete value where none may follow
    UnknownMessage,  // a frame or sync message type we do not know
    InvalidJson,     // JSON text that does not parse or has the wrong shape
    OutOfRange,      // an index past the end of a text
};

struct Error
{
    ErrorCode code;
    std::string message;
};

// A value or an error.
template <class T> class Result
{
public:
    Result(T value)
        : v_(std::move(value))
    {
    }
    Result(Error error)
        : v_(std::move(error))
    {
    }
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(v_); }
    const T &value() const { return std::get<0>(v_); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const Error &error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Success or an error, for operations without a value.
class Status
{
public:
    Status() = default;
    Status(Error error)
        : error_(std::move(error))
    {
    }
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *error_; }

private:
    std::optional<Error> error_;
};

} // namespace vantu::crdt
