#pragma once
// Failures travel as values. `Result<T>` holds either a value or an `Error`.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tovel {

struct Error {
  // Short machine-readable kind ("canceled", "not_found", "io", ...), used by
  // callers that branch on the failure.
  std::string kind;
  // Human-readable text, shown to the user where a caller decides to.
  std::string message;
  // For failures that name the HTTP status to answer with (an outside
  // service's refusal, for example); 0 otherwise.
  int status = 0;
};

inline Error makeError(std::string kind, std::string message) {
  return Error{std::move(kind), std::move(message)};
}

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// A result with no value: success, or an error.
class Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}
  static Status success() { return Status(); }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace tovel
