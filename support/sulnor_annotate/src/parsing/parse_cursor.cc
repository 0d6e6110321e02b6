// ParseCursor: reads with their fixed messages and spans.

#include "parsing/parse_cursor.h"

#include <array>
#include <cstddef>
#include <string>

#include "tokens/utf8.h"

namespace sulnor {
namespace {

// Orders shorter words first and words of one length byte by byte, so that
// most comparisons of a search are of lengths alone.
constexpr bool shorter_or_before(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Words that are not identifiers in argument position.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "_",       "as",       "do",       "fn",       "if",     "in",     "box",    "dyn",
    "for",     "let",      "mod",      "mut",      "pub",    "ref",    "try",    "use",
    "Self",    "else",     "enum",     "impl",     "loop",   "move",   "priv",   "self",
    "true",    "type",     "async",    "await",    "break",  "const",  "crate",  "false",
    "final",   "macro",    "match",    "super",    "trait",  "where",  "while",  "yield",
    "become",  "extern",   "return",   "static",   "struct", "typeof", "unsafe", "unsized",
    "virtual", "abstract", "continue", "override",
};

// Whether the words are in the order that is_reserved_word searches.
constexpr bool in_search_order() {
  for (std::size_t i = 1; i < kReservedWords.size(); ++i) {
    if (!shorter_or_before(kReservedWords[i - 1], kReservedWords[i])) return false;
  }
  return true;
}
static_assert(in_search_order());

// A binary search, written out: <algorithm> would cost every build its parse.
bool is_reserved_word(std::string_view text) {
  // Most keys are longer than any reserved word, and the longest words are
  // the last ones.
  if (text.size() > kReservedWords.back().size()) return false;
  std::size_t low = 0;
  std::size_t high = kReservedWords.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (shorter_or_before(kReservedWords[middle], text)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < kReservedWords.size() && kReservedWords[low] == text;
}

}  // namespace

ParseCursor::ParseCursor(TokenSlice tokens) : tokens_(tokens) {}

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
    return SpannedError::at(Span::call_site(),
                            message_text({"unexpected end of input, ", message}));
  }
  return SpannedError::at(position_span(), std::string(message));
}

Result<const Token*> ParseCursor::parse_ident() {
  const std::size_t index = look_through();
  if (index >= tokens_.size() || tokens_[index].kind != TokenKind::kIdent) {
    return error_at_position("expected identifier");
  }
  const Token& ident = tokens_[index];
  if (is_reserved_word(ident.text)) {
    return SpannedError::at(
        position_span(), message_text({"expected identifier, found keyword `", ident.text, "`"}));
  }
  position_ = index + 1;
  return &ident;
}

Result<Span> ParseCursor::parse_punct(char32_t ch) {
  Span span = at_end() ? Span::call_site() : position_span();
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
    if (Optional<StringLiteral> literal = StringLiteral::from_token(tokens_[index])) {
      position_ = index + 1;
      return std::move(*literal);
    }
  }
  return error_at_position("expected string literal");
}

Optional<SpannedError> ParseCursor::finish() const {
  const std::size_t index = look_through();
  if (index >= tokens_.size()) return {};
  return SpannedError::at(tokens_[index].span, "unexpected token");
}

}  // namespace sulnor
