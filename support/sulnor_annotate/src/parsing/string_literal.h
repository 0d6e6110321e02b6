// String-literal decoding and the string-literal tokens that parsing accepts.

#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tokens/optional.h"
#include "tokens/token_stream.h"

namespace sulnor {

// The meaning of a string literal.
struct DecodedString {
  std::string value;  // always valid UTF-8
  // What follows the closing quotation mark (and hashes): a view into the
  // text that was decoded, empty when there is none.
  std::string_view suffix;
};

// The value and suffix of `text`, a literal as written in the source, or
// nothing when it is not a string literal. Byte strings, C strings,
// characters, numbers, malformed escapes and text that is not UTF-8 are all
// rejected. Takes time linear in the length of `text`.
Optional<DecodedString> decode_string_literal(std::string_view text);

// StringLiteral
//
// A literal token accepted as a string literal: its span and its value,
// copied out of the token so that it may outlive the stream it came from.
class StringLiteral {
 public:
  // Nothing unless `token` is a literal whose source text decodes.
  static Optional<StringLiteral> from_token(const Token& token);

  // The decoded value, decoded once when the token was accepted.
  const std::string& decoded_value() const { return value_; }
  Span span() const { return span_; }

 private:
  StringLiteral(Span span, std::string&& value) : span_(span), value_(std::move(value)) {}

  Span span_;
  std::string value_;
};

}  // namespace sulnor
