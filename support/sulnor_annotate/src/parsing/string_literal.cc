// Decoding of string literals from their source text.

#include "parsing/string_literal.h"

#include <cstddef>
#include <utility>

#include "tokens/utf8.h"

namespace sulnor {
namespace {

// What hex_digit gives for a character that is not a hexadecimal digit.
constexpr unsigned kNotHexDigit = 16;

// The value of the hexadecimal digit `c`, or kNotHexDigit.
unsigned hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kNotHexDigit;
}

// The whitespace that a line continuation swallows.
bool is_continuation_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decodes the escape whose backslash is at `text[*index]`, appending its
// value to `out` and moving `*index` past it. False when it is malformed.
bool decode_escape(std::string_view text, std::size_t* index, std::string& out) {
  std::size_t i = *index + 1;
  if (i >= text.size()) return false;
  const char kind = text[i++];
  switch (kind) {
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case '0':
      out += '\0';
      break;
    case '\\':
    case '\'':
    case '"':
      out += kind;
      break;
    case 'x': {
      if (text.size() - i < 2) return false;
      const unsigned high = hex_digit(text[i]);
      const unsigned low = hex_digit(text[i + 1]);
      if (high > 7 || low == kNotHexDigit) return false;  // at most 0x7F
      out += static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    case 'u': {
      if (i >= text.size() || text[i] != '{') return false;
      ++i;
      char32_t value = 0;
      int digits = 0;
      for (; i < text.size() && text[i] != '}'; ++i) {
        if (text[i] == '_' && digits > 0) continue;
        const unsigned digit = hex_digit(text[i]);
        if (digit == kNotHexDigit || digits == 6) return false;
        value = value * 16 + digit;
        ++digits;
      }
      if (i >= text.size() || digits == 0 || !is_scalar_value(value)) return false;
      ++i;  // the closing brace
      append_utf8(out, value);
      break;
    }
    case '\n':
    case '\r':
      // A line continuation: the line break and the next line's indentation
      // contribute nothing.
      while (i < text.size() && is_continuation_space(text[i])) ++i;
      break;
    default:
      return false;
  }
  *index = i;
  return true;
}

// Whether `c` ends a run of bytes that a plain string literal's value takes
// unchanged.
bool ends_plain_run(char c) { return c == '"' || c == '\\' || c == '\r'; }

// `text` begins with the opening quotation mark.
Optional<DecodedString> decode_plain(std::string_view text) {
  // A value is never longer than its text: one allocation at most.
  std::string value;
  value.reserve(text.size());
  std::size_t i = 1;
  while (i < text.size()) {
    // Every byte up to the next quotation mark, backslash or carriage return
    // stands for itself: copy them in one go.
    std::size_t run_end = i;
    while (run_end < text.size() && !ends_plain_run(text[run_end])) ++run_end;
    value.append(text.substr(i, run_end - i));
    i = run_end;
    if (i == text.size()) break;
    if (text[i] == '"') return DecodedString{std::move(value), text.substr(i + 1)};
    if (text[i] == '\\') {
      if (!decode_escape(text, &i, value)) return {};
    } else {  // a carriage return, which only a line feed may follow
      if (i + 1 >= text.size() || text[i + 1] != '\n') return {};
      value += '\n';
      i += 2;
    }
  }
  return {};  // no closing quotation mark
}

// `text` begins with `r`. The value runs unchanged from the opening quotation
// mark to the last one in the text, which must be followed by as many hashes
// as stand before the opening one.
Optional<DecodedString> decode_raw(std::string_view text) {
  const std::size_t open = text.find_first_not_of('#', 1);
  if (open == std::string_view::npos || text[open] != '"') return {};
  const std::size_t hashes = open - 1;
  const std::size_t close = text.rfind('"');
  if (close == open) return {};
  const std::size_t after_close = close + 1;
  if (text.size() - after_close < hashes) return {};
  if (text.substr(after_close, hashes).find_first_not_of('#') != std::string_view::npos) {
    return {};
  }
  return DecodedString{std::string(text.substr(open + 1, close - open - 1)),
                       text.substr(after_close + hashes)};
}

}  // namespace

Optional<DecodedString> decode_string_literal(std::string_view text) {
  if (text.empty() || !is_utf8(text)) return {};
  if (text[0] == '"') return decode_plain(text);
  if (text[0] == 'r') return decode_raw(text);
  return {};
}

Optional<StringLiteral> StringLiteral::from_token(const Token& token) {
  if (token.kind != TokenKind::kLiteral) return {};
  // A literal made from a value holds that value already.
  if (token.literal_form == LiteralForm::kStringValue) {
    return StringLiteral(token.span, std::string(token.text));
  }
  Optional<DecodedString> decoded = decode_string_literal(token.text);
  if (!decoded) return {};
  return StringLiteral(token.span, std::move(decoded->value));
}

}  // namespace sulnor
