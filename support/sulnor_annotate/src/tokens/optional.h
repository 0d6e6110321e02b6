// Optional: a value or nothing.
//
// The core's only optional type. The standard's optional would serve, but
// its header costs every clean build its parse, and each value type
// instantiates the layers of class templates it is built from; this type has
// what the core uses and nothing more. Values must move without throwing, as
// every value type of the core does.

#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace sulnor {

// NOLINTBEGIN(cppcoreguidelines-pro-type-union-access): `has_value_` says whether the member lives.
template <typename T>
class Optional {
  static_assert(std::is_nothrow_move_constructible_v<T>, "moving an optional moves its value");

 public:
  // Nothing: `return {};`.
  Optional() {}  // NOLINT(modernize-use-equals-default): the value stays unmade
  Optional(T&& value) : value_(std::move(value)), has_value_(true) {}  // NOLINT: implicit by design

  Optional(Optional&& other) noexcept : has_value_(other.has_value_) {
    if (has_value_) new (&value_) T(std::move(other.value_));
  }
  Optional& operator=(Optional&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.has_value_) {
        new (&value_) T(std::move(other.value_));
        has_value_ = true;
      }
    }
    return *this;
  }
  Optional(const Optional&) = delete;
  Optional& operator=(const Optional&) = delete;

  ~Optional() { reset(); }

  bool has_value() const { return has_value_; }
  explicit operator bool() const { return has_value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  void reset() noexcept {
    if (has_value_) value_.~T();
    has_value_ = false;
  }

  union {
    T value_;
  };
  bool has_value_ = false;
};
// NOLINTEND(cppcoreguidelines-pro-type-union-access)

}  // namespace sulnor
