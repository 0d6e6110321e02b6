// Entries the library itself has none of: two that throw through the core's
// boundary, to test how internal errors reach the compiler, and one whose
// answer holds every shape of tree the adapter rebuilds.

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

// Groups of every delimiter nested in one another with an invisible one among
// them, a raw identifier, and tokens after the item:
//   pub const r#fn: (&[&str], &str) = (&[{ ⟦("inner")⟧ }], "outer");
//   <item>
//   pub const AFTER: &str = "after";
TokenStream answers_every_shape(TokenStream, TokenStream item) {
  const Span site = Span::call_site();
  TokenStream out;
  const auto str_reference = [&] {
    out.push_punct('&', Spacing::kAlone);
    out.push_ident("str", site);
  };
  out.push_ident("pub", site);
  out.push_ident("const", site);
  out.push_ident("r#fn", site);
  out.push_punct(':', Spacing::kAlone);
  const std::size_t type = out.begin_group(Delimiter::kParenthesis);
  out.push_punct('&', Spacing::kAlone);
  const std::size_t slice_type = out.begin_group(Delimiter::kBracket);
  str_reference();
  out.end_group(slice_type);
  out.push_punct(',', Spacing::kAlone);
  str_reference();
  out.end_group(type);
  out.push_punct('=', Spacing::kAlone);
  const std::size_t tuple = out.begin_group(Delimiter::kParenthesis);
  out.push_punct('&', Spacing::kAlone);
  const std::size_t array = out.begin_group(Delimiter::kBracket);
  const std::size_t block = out.begin_group(Delimiter::kBrace);
  const std::size_t invisible = out.begin_group(Delimiter::kNone);
  const std::size_t parenthesised = out.begin_group(Delimiter::kParenthesis);
  out.push_string_literal("inner");
  out.end_group(parenthesised);
  out.end_group(invisible);
  out.end_group(block);
  out.end_group(array);
  out.push_punct(',', Spacing::kAlone);
  out.push_string_literal("outer");
  out.end_group(tuple);
  out.push_punct(';', Spacing::kAlone);
  out.extend(std::move(item));
  out.push_ident("pub", site);
  out.push_ident("const", site);
  out.push_ident("AFTER", site);
  out.push_punct(':', Spacing::kAlone);
  str_reference();
  out.push_punct('=', Spacing::kAlone);
  out.push_string_literal("after");
  out.push_punct(';', Spacing::kAlone);
  return out;
}

constexpr EntryFunction kEntries[] = {throws_standard, throws_nonstandard, answers_every_shape};

}  // namespace
}  // namespace sulnor

// The entries above by position; a position past them throws as the core
// does for an unknown registry position.
extern "C" std::uint32_t sulnor_fault_expand(std::uint32_t entry, const sulnor_tokens* arguments,
                                             sulnor_answer** answer) noexcept {
  return sulnor::run_entry(
      entry < std::size(sulnor::kEntries) ? sulnor::kEntries[entry] : sulnor::throws_nonstandard,
      arguments, answer);
}
