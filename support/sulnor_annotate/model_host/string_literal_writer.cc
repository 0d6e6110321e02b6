// Writes a text as the plain string literal that the compiler's token
// interface emits for it.

#include "model_host/string_literal_writer.h"

#include <cstddef>

#include "model_host/unicode_tables.h"
#include "tokens/utf8.h"

namespace sulnor {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Beyond this every code point is escaped whatever the tables say, so that a
// character assigned in a later Unicode version does not change the form.
constexpr char32_t kFirstAlwaysEscaped = 0x3FFFE;

// The halfwidth katakana sound marks are grapheme-extending but stay unescaped.
constexpr char32_t kHalfwidthVoicedSoundMark = 0xFF9E;
constexpr char32_t kHalfwidthSemiVoicedSoundMark = 0xFF9F;

// The length of the maximal ill-formed subsequence at `text[start]`, where a
// well-formed sequence does not start: the lead byte and as many following
// bytes as could still continue a well-formed sequence, or the single byte
// when it cannot lead one. Always at least 1.
std::size_t ill_formed_length(std::string_view text, std::size_t start) {
  const auto lead = static_cast<unsigned char>(text[start]);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) second_high = 0x9F;  // higher ones are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // shorter forms are overlong
    if (lead == 0xF4) second_high = 0x8F;  // higher ones exceed U+10FFFF
  } else {
    return 1;
  }
  std::size_t taken = 1;
  while (taken < length && start + taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[start + taken]);
    const bool continues =
        taken == 1 ? byte >= second_low && byte <= second_high : byte >= 0x80 && byte <= 0xBF;
    if (!continues) break;
    ++taken;
  }
  return taken;
}

bool is_written_as_unicode_escape(char32_t c) {
  if (c == kHalfwidthVoicedSoundMark || c == kHalfwidthSemiVoicedSoundMark) return false;
  return c >= kFirstAlwaysEscaped || has_escaped_property(c);
}

void append_unicode_escape(std::string& out, char32_t c) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  out += "\\u{";
  int shift = 20;  // U+10FFFF has six hex digits
  while (shift > 0 && (c >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 0xF];
  out += '}';
}

void append_character(std::string& out, char32_t c) {
  switch (c) {
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'\0':
      out += "\\0";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    out += static_cast<char>(c);
  } else if (is_written_as_unicode_escape(c)) {
    append_unicode_escape(out, c);
  } else {
    append_utf8(out, c);
  }
}

}  // namespace

std::string write_string_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  std::size_t index = 0;
  while (index < value.size()) {
    if (const char32_t c = next_code_point(value, &index); c != kNotUtf8) {
      append_character(out, c);
    } else {
      append_unicode_escape(out, kReplacementCharacter);
      index += ill_formed_length(value, index);
    }
  }
  out += '"';
  return out;
}

}  // namespace sulnor
