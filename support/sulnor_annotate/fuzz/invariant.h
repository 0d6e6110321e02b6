// require(): ends a fuzz run with a message when an invariant breaks, so that
// libFuzzer records the input that broke it.

#pragma once

#include <cstdio>
#include <cstdlib>

namespace sulnor {

inline void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace sulnor
