// Entries that throw through the core's boundary, to test how internal errors reach the compiler.

#include <cstdint>
#include <stdexcept>

#include "host/boundary.h"
#include "host/sulnor_abi.h"

namespace sulnor {
namespace {

// What the core throws where a state that an earlier check ruled out occurs.
TokenStream throws_standard(TokenStream, TokenStream) {
  throw std::logic_error("internal error: entered unreachable code");
}

TokenStream throws_nonstandard(TokenStream, TokenStream) { throw 42; }

}  // namespace
}  // namespace sulnor

// Entry 0 throws a standard exception, any other entry a non-standard one.
extern "C" std::uint32_t sulnor_fault_expand(std::uint32_t entry, const sulnor_tokens* arguments,
                                             sulnor_answer** answer) noexcept {
  return sulnor::run_entry(entry == 0 ? sulnor::throws_standard : sulnor::throws_nonstandard,
                           arguments, answer);
}
