// A small result type for the library's internal calls: a value or an error
// message. Messages are made where the fault is found (with the file and
// line for bus files) and travel up unchanged; nothing here throws.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace hblx {

struct Error {
    std::string message;
};

template <class T = std::monostate>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    static Result Ok() { return Result(T{}); }

    bool ok() const { return std::holds_alternative<T>(v_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(v_); }
    const T& value() const { return std::get<T>(v_); }
    const std::string& error() const { return std::get<Error>(v_).message; }

private:
    std::variant<T, Error> v_;
};

using Status = Result<>;

inline Error Fail(std::string message) { return Error{std::move(message)}; }

}  // namespace hblx
