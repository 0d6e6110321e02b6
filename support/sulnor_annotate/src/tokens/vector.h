// Vector: an owned, growable run of elements.
//
// The core's only container. The standard's vector would serve, but its
// header (with the bit vector it brings) costs every clean build its parse,
// and each element type instantiates its general insertion machinery; this
// type has what the core uses and nothing more. Elements must move without
// throwing, as every element type of the core does.

#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace sulnor {

template <typename T>
class Vector {
  static_assert(std::is_nothrow_move_constructible_v<T>, "making room moves the elements");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "plain operator new aligns it");

 public:
  Vector() = default;
  ~Vector() { release(); }
  // Delegating: once the empty vector is made, an element copy that throws
  // releases the copies made before it.
  Vector(const Vector& other) : Vector() {
    reserve(other.size_);
    for (const T& element : other) emplace_back(element);
  }
  Vector(Vector&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.forget();
  }
  Vector& operator=(const Vector& other) {
    if (this != &other) *this = Vector(other);
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      release();
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.forget();
    }
    return *this;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t index) { return data_[index]; }
  const T& operator[](std::size_t index) const { return data_[index]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

  // Room for `capacity` elements in all, so that appending up to there moves
  // none. More than can be allocated throws std::length_error, as the
  // standard's containers do.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) move_to(allocate(capacity), capacity);
  }

  // A new last element made from `args`, which may refer to an element of
  // this vector, as with the standard's vector.
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) return emplace_back_grown(std::forward<Args>(args)...);
    T* const slot = data_ + size_;
    ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(T&& element) { emplace_back(std::move(element)); }

  void pop_back() {
    --size_;
    data_[size_].~T();
  }

 private:
  static T* allocate(std::size_t capacity) {
    if (capacity > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) {
      throw std::length_error("Vector: a size past what can be allocated");
    }
    return static_cast<T*>(::operator new(capacity * sizeof(T)));
  }

  // Twice the room, one element's for an empty vector.
  std::size_t grown_capacity() const { return size_ == 0 ? 1 : 2 * size_; }

  // The new element made in new storage of twice the room before the
  // elements move there, so that `args` may refer to one of them; when
  // making it throws, the vector is left as it was. Out of line: growth is
  // rare, and each append stays a test and a construction.
  template <typename... Args>
  [[gnu::noinline]] T& emplace_back_grown(Args&&... args) {
    const std::size_t capacity = grown_capacity();
    T* const storage = allocate(capacity);
    T* const slot = storage + size_;
    try {
      ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    } catch (...) {
      ::operator delete(storage);
      throw;
    }
    move_to(storage, capacity);
    ++size_;
    return *slot;
  }

  // Makes `storage`, with room for `capacity` elements, the elements'
  // storage.
  void move_to(T* storage, std::size_t capacity) noexcept {
    if (data_ != nullptr) relocate(storage);
    data_ = storage;
    capacity_ = capacity;
  }

  // Moves the elements into `storage` and frees their old storage, with one
  // copy of the bytes where that is a move. Out of line: each element type
  // compiles it once, and the vectors that grow from empty, most of them,
  // never call it.
  [[gnu::noinline]] void relocate(T* storage) noexcept {
    if constexpr (std::is_trivially_copyable_v<T>) {
      __builtin_memcpy(storage, data_, size_ * sizeof(T));
    } else {
      for (std::size_t i = 0; i < size_; ++i) {
        ::new (static_cast<void*>(storage + i)) T(std::move(data_[i]));
        data_[i].~T();
      }
    }
    ::operator delete(data_);
  }

  void release() noexcept {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
    free_storage();
  }

  // Tested first: most vectors that go are empty or moved from, and a call
  // to free nothing is not free.
  void free_storage() noexcept {
    if (data_ != nullptr) ::operator delete(data_);
  }

  // Leaves the elements and their storage to the vector that took them.
  void forget() noexcept {
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sulnor
