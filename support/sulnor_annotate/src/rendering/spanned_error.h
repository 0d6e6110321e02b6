// SpannedError: the ordered, never-empty list of user-facing messages that
// parsing and checking hand upwards as values, and its compile-error form;
// and Result: a value, or the SpannedError that prevented it.

#pragma once

#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tokens/token_stream.h"
#include "tokens/vector.h"

namespace sulnor {

// One message and the two spans at which the compiler reports it.
struct SpannedMessage {
  Span start;  // carried by the path tokens and the `!` of the invocation
  Span end;    // carried by the braces and the message literal
  std::string text;
};

// A message text made of `parts` in order, allocated once.
std::string message_text(std::initializer_list<std::string_view> parts);

// SpannedError
//
// Made at the point of detection with `at`, merged while validation goes on,
// rendered once by the annotation's entry.
class [[nodiscard]] SpannedError {
 public:
  // Out of line, as a stream's: every function that lets an error go would
  // otherwise compile the release of each message.
  ~SpannedError();
  SpannedError(const SpannedError&) = default;
  SpannedError(SpannedError&&) noexcept = default;
  SpannedError& operator=(const SpannedError&) = default;
  SpannedError& operator=(SpannedError&&) noexcept = default;

  // An error of one message whose start and end are both `span`.
  static SpannedError at(Span span, std::string text);

  // Appends the messages of `other` after this error's own, in their order.
  void merge(SpannedError other);

  // One `::core::compile_error!{"…"}` invocation per message, in order: the
  // path and the `!` at the message's start, their names resolved as in the
  // library's own code; the braces and the literal at its end.
  TokenStream render_compile_errors() const;

  const Vector<SpannedMessage>& messages() const { return messages_; }

 private:
  explicit SpannedError(SpannedMessage message);

  Vector<SpannedMessage> messages_;
};

// Result
//
// A value, or the SpannedError that prevented it: exactly one of the two is
// held, in a union. A variant's header would cost every build its parse, and
// a pair of optionals a class template of its own for each result type.
// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): `ok_` says which member is alive.
template <typename T>
class [[nodiscard]] Result {
 public:
  // A value is moved in once: taken by value, it would be moved twice.
  Result(T&& value) : value_(std::move(value)), ok_(true) {}  // NOLINT: implicit by design
  Result(SpannedError error) : error_(std::move(error)) {}    // NOLINT: implicit by design

  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) SpannedError(std::move(other.error_));
    }
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;

  ~Result() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~SpannedError();
    }
  }

  bool ok() const { return ok_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  SpannedError& error() { return error_; }
  const SpannedError& error() const { return error_; }

 private:
  union {
    T value_;
    SpannedError error_;
  };
  bool ok_ = false;
};
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

}  // namespace sulnor
