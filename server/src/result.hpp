#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillfen::server {

// A failure as a value: a sentence for the log or for the client, and the
// HTTP status it would be answered with when it reaches a client.
struct Error {
    std::string message;
    int status = 500;
};

// Either a value or an Error. Storage, configuration and mail return these
// instead of throwing, so a handler decides what a failure means for its reply.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<Error>(v_); }

private:
    std::variant<T, Error> v_;
};

// For operations that give nothing back but may fail.
struct Done {};
using Status = Result<Done>;
inline Status success() { return Done{}; }

}  // namespace quillfen::server
