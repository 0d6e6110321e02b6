// Entries the library itself has none of: two that throw through the core's
// boundary, to test how internal errors reach the compiler, one whose answer
// holds every shape of tree the adapter rebuilds, one that describes the
// arguments it received, to test how the adapter flattens them, and one whose
// answer breaks the promise that its texts are UTF-8.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "rendering/spanned_error.h"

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

const char* delimiter_name(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::kParenthesis:
      return "paren";
    case Delimiter::kBrace:
      return "brace";
    case Delimiter::kBracket:
      return "bracket";
    case Delimiter::kNone:
      return "none";
  }
  return "?";
}

const char* kind_name(TokenKind kind) {
  switch (kind) {
    case TokenKind::kIdent:
      return "ident";
    case TokenKind::kPunct:
      return "punct";
    case TokenKind::kLiteral:
      return "literal";
    case TokenKind::kGroup:
    case TokenKind::kOpaque:
      break;
  }
  return "?";
}

// The arguments as they crossed the C ABI, one word per record in record
// order: `delimiter:size` for a group (its size counts the records inside it
// at every depth), the kind for any other record; e.g. `paren:2 ident punct`.
// The answer is that description as the message of a compile error.
TokenStream answers_echo(TokenStream arguments, TokenStream item) {
  std::string description;
  for (const Token& token : arguments.tokens()) {
    if (!description.empty()) {
      description += ' ';
    }
    if (token.kind == TokenKind::kGroup) {
      description += delimiter_name(token.delimiter);
      description += ':';
      description += std::to_string(token.group_size);
    } else {
      description += kind_name(token.kind);
    }
  }
  TokenStream out = SpannedError::at(Span::call_site(), description).render_compile_errors();
  out.extend(std::move(item));
  return out;
}

// A string literal whose value is a truncated two-byte sequence, then the item.
TokenStream answers_text_not_utf8(TokenStream, TokenStream item) {
  TokenStream out;
  out.push_string_literal("\xC3");
  out.extend(std::move(item));
  return out;
}

constexpr EntryFunction kEntries[] = {throws_standard, throws_nonstandard, answers_every_shape,
                                      answers_echo, answers_text_not_utf8};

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
