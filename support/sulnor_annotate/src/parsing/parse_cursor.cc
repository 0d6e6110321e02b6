// ParseCursor: reads with their fixed messages and spans.

#include "parsing/parse_cursor.h"

#include <algorithm>
#include <array>
#include <string>

#include "rendering/utf8.h"

namespace sulnor {
namespace {

// Words that are not identifiers in argument position, in byte order.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "Self",   "_",        "abstract", "as",      "async",    "await", "become", "box",    "break",
    "const",  "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",
    "final",  "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",
    "match",  "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return",
    "self",   "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof",
    "unsafe", "unsized",  "use",      "virtual", "where",    "while", "yield",
};
static_assert(std::ranges::is_sorted(kReservedWords));

bool is_reserved_word(std::string_view text) {
  return std::ranges::binary_search(kReservedWords, text);
}

}  // namespace

ParseCursor::ParseCursor(TokenSlice tokens) : tokens_(tokens), scope_span_(Span::call_site()) {}

bool ParseCursor::at_end() const { return position_ >= tokens_.size(); }

std::size_t ParseCursor::look_through() const {
  std::size_t index = position_;
  // Stepping into an empty invisible group is passing over it.
  while (index < tokens_.size() && tokens_[index].is_group_of(Delimiter::kNone)) ++index;
  return index;
}

Span ParseCursor::position_span() const {
  const Token& next = tokens_[position_];
  return next.kind == TokenKind::kGroup ? next.span_open : next.span;
}

SpannedError ParseCursor::error_at_position(std::string_view message) const {
  if (at_end()) {
    return SpannedError::at(scope_span_, "unexpected end of input, " + std::string(message));
  }
  return SpannedError::at(position_span(), std::string(message));
}

Result<Token> ParseCursor::parse_ident() {
  const std::size_t index = look_through();
  if (index >= tokens_.size() || tokens_[index].kind != TokenKind::kIdent) {
    return error_at_position("expected identifier");
  }
  const Token& ident = tokens_[index];
  if (is_reserved_word(ident.text)) {
    return SpannedError::at(position_span(),
                            "expected identifier, found keyword `" + ident.text + "`");
  }
  position_ = index + 1;
  return ident;
}

Result<Span> ParseCursor::parse_punct(char32_t ch) {
  Span span = at_end() ? scope_span_ : position_span();
  const std::size_t index = look_through();
  // The apostrophe starts a lifetime or label; it is never punctuation here.
  if (index < tokens_.size() && tokens_[index].kind == TokenKind::kPunct &&
      tokens_[index].ch != '\'') {
    span = tokens_[index].span;
    if (tokens_[index].ch == ch) {
      position_ = index + 1;
      return span;
    }
  }
  std::string message = "expected `";
  append_utf8(message, ch);
  message += '`';
  return SpannedError::at(span, std::move(message));
}

Result<StringLiteral> ParseCursor::parse_string_literal() {
  const std::size_t index = look_through();
  if (index < tokens_.size()) {
    if (std::optional<StringLiteral> literal = StringLiteral::from_token(tokens_[index])) {
      position_ = index + 1;
      return std::move(*literal);
    }
  }
  return error_at_position("expected string literal");
}

std::optional<SpannedError> ParseCursor::finish() const {
  const std::size_t index = look_through();
  if (index >= tokens_.size()) return std::nullopt;
  return SpannedError::at(tokens_[index].span, "unexpected token");
}

}  // namespace sulnor
