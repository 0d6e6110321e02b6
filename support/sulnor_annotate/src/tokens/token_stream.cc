// Flat token streams: building and concatenation.

#include "tokens/token_stream.h"

#include <utility>

namespace sulnor {

TokenStream::~TokenStream() = default;

TokenStream TokenStream::opaque() {
  TokenStream stream;
  stream.tokens_.push_back(Token{.kind = TokenKind::kOpaque});
  return stream;
}

TokenStream TokenStream::for_annotation_part(std::size_t tokens) {
  constexpr std::size_t kItemTokens = 1;
  TokenStream stream;
  stream.tokens_.reserve(tokens + kItemTokens);
  return stream;
}

Token& TokenStream::append(TokenKind kind, Span span) {
  // Made in place: a token built aside and moved in costs a copy of it.
  Token& token = tokens_.emplace_back();
  token.kind = kind;
  token.span = span;
  return token;
}

void TokenStream::push_punct(char32_t ch, Spacing spacing, Span span) {
  Token& punct = append(TokenKind::kPunct, span);
  punct.spacing = spacing;
  punct.ch = ch;
}

// The texts are made as new strings and moved in: assigning to the token's
// empty string would go through the general replace, which costs more.
void TokenStream::push_ident(std::string_view text, Span span) {
  append(TokenKind::kIdent, span).text = std::string(text);
}

void TokenStream::push_literal(std::string_view source, Span span) {
  append(TokenKind::kLiteral, span).text = std::string(source);
}

void TokenStream::push_string_literal(std::string value, Span span) {
  Token& literal = append(TokenKind::kLiteral, span);
  literal.literal_form = LiteralForm::kStringValue;
  literal.text = std::move(value);
}

std::size_t TokenStream::begin_group(Delimiter delimiter, Span span) {
  Token& group = append(TokenKind::kGroup, span);
  group.span_open = span;
  group.span_close = span;
  group.delimiter = delimiter;
  return tokens_.size() - 1;
}

void TokenStream::end_group(std::size_t group_index) {
  tokens_[group_index].group_size = static_cast<std::uint32_t>(tokens_.size() - group_index - 1);
}

void TokenStream::push_token(Token token) { tokens_.push_back(std::move(token)); }

void TokenStream::extend(TokenStream other) {
  if (tokens_.empty()) {
    tokens_ = std::move(other.tokens_);
    return;
  }
  // Moved over one by one, by the push every stream is built with.
  for (Token& token : other.tokens_) tokens_.push_back(std::move(token));
}

}  // namespace sulnor
