// Slice: a read-only view of a run of elements that something else owns.
//
// The core's only view type. The standard's span would serve, but its header
// and its constrained constructors cost every clean build their parsing and
// instantiation; this type has what the core uses and nothing more.

#pragma once

#include <array>
#include <cstddef>

namespace sulnor {

template <typename T>
class Slice {
 public:
  constexpr Slice() = default;
  constexpr Slice(const T* data, std::size_t size) : data_(data), size_(size) {}
  template <std::size_t N>
  constexpr Slice(const std::array<T, N>& array)  // NOLINT(google-explicit-constructor)
      : data_(array.data()), size_(N) {}

  constexpr const T* begin() const { return data_; }
  constexpr const T* end() const { return data_ + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr const T& operator[](std::size_t index) const { return data_[index]; }
  constexpr const T& front() const { return data_[0]; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sulnor
