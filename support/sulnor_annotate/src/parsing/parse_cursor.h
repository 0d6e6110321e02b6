// ParseCursor: the read position over an annotation's argument tokens, the
// token-level reads of the argument grammars, and the driver that runs one
// grammar rule over the whole argument stream.

#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "parsing/string_literal.h"
#include "rendering/spanned_error.h"
#include "tokens/optional.h"
#include "tokens/token_stream.h"

namespace sulnor {

// ParseCursor
//
// Reads look through invisible groups (delimiter none), which the compiler
// puts around tokens that a declarative macro substituted; delimited groups
// are single tokens to every read. In the flat stream, looking through an
// invisible group is stepping into it, and having read its last token is
// being after it, so the position is one index.
class ParseCursor {
 public:
  explicit ParseCursor(TokenSlice tokens);

  // True when no token tree is left; an unread invisible group counts as a
  // tree, even an empty one.
  bool at_end() const;

  // An identifier that is not a reserved word; its printed text keeps `r#`.
  // The token is the stream's own, valid while the stream is: a caller that
  // keeps it copies it once, where it keeps it.
  Result<const Token*> parse_ident();
  // The punctuation character `ch` (spacing ignored); gives its span.
  Result<Span> parse_punct(char32_t ch);
  // A string literal, raw or not, any suffix.
  Result<StringLiteral> parse_string_literal();

  // `message` at the next tree, or prefixed "unexpected end of input, " at
  // the call site (the whole annotation) when nothing is left.
  SpannedError error_at_position(std::string_view message) const;

  // Nothing when no token is left, else "unexpected token" at the first
  // leftover token as a whole (empty invisible groups are not leftovers).
  Optional<SpannedError> finish() const;

  // The tokens not read yet, at every depth: a bound on what is left to read.
  std::size_t tokens_left() const { return tokens_.size() - position_; }

 private:
  // The index of the next token, stepping into invisible groups.
  std::size_t look_through() const;
  // The span an error about the next tree carries: a group's opening
  // delimiter, any other token's own span. Only called when a tree is left.
  Span position_span() const;

  TokenSlice tokens_;
  std::size_t position_ = 0;
};

// parse_arguments
//
// Runs `rule` (ParseCursor& -> Result<T>) over the whole argument stream and
// then checks that nothing is left over. A failed rule's error is returned
// unchanged, without the end check.
template <typename Rule>
auto parse_arguments(const TokenStream& arguments, Rule rule) {
  ParseCursor cursor(arguments.tokens());
  auto result = rule(cursor);
  if (result.ok()) {
    if (Optional<SpannedError> leftover = cursor.finish()) {
      return decltype(result)(std::move(*leftover));
    }
  }
  return result;
}

}  // namespace sulnor
