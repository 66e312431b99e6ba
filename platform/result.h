// Result<T>: a value or an Error, for the interfaces whose results the system
// does not fix. C++20 has no std::expected, so this is the project's own.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// What went wrong, for logic and tests; Error::detail is for people.
enum class Errc {
  kNotFound,      // a file, section, key, device or queue that is not there
  kIo,            // reading or writing failed (errno text in detail)
  kInvalidInput,  // outside bytes or text that cannot be used
  kEncoding,      // text that cannot be converted between code pages
  kTooLong,       // text or data that does not fit its field
  kOutOfRange,    // a number outside what the format can hold
  kUnsupported,   // a feature the platform does not offer here
  kTimeout,       // the peer did not answer in time
  kNoDevice,      // the device vanished or was never there
  kOther,
};

struct Error {
  Errc code = Errc::kOther;
  std::string detail;
};

// Adds context on the way up: Prefix("reading 'x.ini': ", e).
inline Error Prefix(std::string context, Error error) {
  error.detail = std::move(context) + error.detail;
  return error;
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T value_or(T fallback) const { return ok() ? std::get<0>(state_) : std::move(fallback); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const {
    assert(!ok_);
    return error_;
  }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace platform
