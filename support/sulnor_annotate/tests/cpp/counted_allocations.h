// Counted allocations, and allocation failure on demand: the program's
// operator new and delete replaced, so that a test sees every block it
// allocated freed without a leak checker, and can make memory run out.
//
// It defines those operators: include it in one source of a test executable
// only (each test executable is one source).
//
// While `allocations_before_failure` is not negative, it counts down the
// allocations of this thread, and the one that finds it at zero throws
// std::bad_alloc. With `keep_failing` set, every later allocation fails too,
// as when memory is truly exhausted.
//
// ThreadSanitizer's runtime defines operator new itself and does not let a
// program replace it, so under it nothing is counted or injected (and the
// tests that need it are skipped); AddressSanitizer's runtime does.

#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define SULNOR_REPLACES_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SULNOR_REPLACES_OPERATOR_NEW 0
#endif
#endif
#ifndef SULNOR_REPLACES_OPERATOR_NEW
#define SULNOR_REPLACES_OPERATOR_NEW 1
#endif

namespace sulnor::testing {

inline thread_local long allocations_before_failure = -1;
inline thread_local bool keep_failing = false;
inline thread_local int failures_injected = 0;
inline thread_local long allocations_made = 0;
inline thread_local long blocks_freed = 0;

// The blocks this thread allocated and has not freed.
inline long live_blocks() { return allocations_made - blocks_freed; }

}  // namespace sulnor::testing

#if SULNOR_REPLACES_OPERATOR_NEW
// Never inlined, so that the compiler keeps seeing operator new paired with
// operator delete rather than with malloc and free.
[[gnu::noinline]] void* operator new(std::size_t size) {
  namespace counts = sulnor::testing;
  if (counts::allocations_before_failure == 0) {
    if (!counts::keep_failing) counts::allocations_before_failure = -1;
    ++counts::failures_injected;
    throw std::bad_alloc();
  }
  if (counts::allocations_before_failure > 0) --counts::allocations_before_failure;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    ++counts::allocations_made;
    return memory;
  }
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  if (memory != nullptr) ++sulnor::testing::blocks_freed;
  std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory) noexcept { operator delete(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  operator delete(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept {
  operator delete(memory);
}
#endif
