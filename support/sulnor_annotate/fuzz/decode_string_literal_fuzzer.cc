// Fuzzes decode_string_literal on arbitrary bytes against a second decoder
// and against the string-literal writer.
//
// The reference decoder below is written apart from the core's: it first
// turns the whole text into code points with its own strict UTF-8 reader and
// then applies the decoding rules to code points, where the core works on
// bytes. Every input must get the same verdict, value and suffix from both.
// Every accepted value must also survive the writer: written back as a plain
// string literal it decodes to itself, with no suffix.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "invariant.h"
#include "model_host/string_literal_writer.h"
#include "parsing/string_literal.h"
#include "tokens/optional.h"

namespace sulnor {
namespace {

// Strict UTF-8 to code points: no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequences.
std::optional<std::u32string> code_points_of(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int length = b0 < 0x80           ? 1
                 : (b0 >> 5) == 0x6  ? 2
                 : (b0 >> 4) == 0xE  ? 3
                 : (b0 >> 3) == 0x1E ? 4
                                     : 0;
    // Testing the length before the loop keeps `text[i + k]` in range. A byte that cannot lead a
    // sequence, such as a stray 0x80, matches no pattern above and gets length 0.
    if (length == 0 || text.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
    // Shifting 0x7F by the length leaves the payload bits of the lead byte: 0x1F for two bytes,
    // 0x0F for three, 0x07 for four.
    char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. The bytes C0 80 give
    // 0, below 0x80, and are refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out += c;
    i += length;
  }
  return out;
}

// Encodes without checking, so surrogates and values above 0x10FFFF must be refused beforehand.
// U+00E9 takes two bytes: 0xC0 | 3 gives C3, then 0x80 | 0x29 gives A9.
std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[length] | (c >> (6 * (length - 1))));
    for (int k = length - 2; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return out;
}

// Gives -1 for anything but a hex digit; callers test for a negative result before computing with
// it.
int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Both parts are code points and go through utf8_of before they are compared with the core's
// bytes.
struct Reference {
  std::u32string value;
  std::u32string suffix;
};

// A plain string: `t[0]` is the opening quotation mark.
std::optional<Reference> reference_plain(const std::u32string& t) {
  std::u32string value;
  std::size_t i = 1;
  for (;;) {
    if (i >= t.size()) return std::nullopt;
    const char32_t c = t[i];
    // The escape branches below consume an escaped quotation mark, so one seen here closes the
    // string. The rest is the suffix, taken as it stands.
    if (c == U'"') return Reference{value, t.substr(i + 1)};
    // CR LF becomes one newline in the value; a CR followed by anything else refuses the text.
    if (c == U'\r') {
      if (i + 1 >= t.size() || t[i + 1] != U'\n') return std::nullopt;
      value += U'\n';
      i += 2;
      continue;
    }
    if (c != U'\\') {
      value += c;
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) return std::nullopt;
    const char32_t e = t[i + 1];
    // Steps over the backslash and the character after it, so the longer escapes find their first
    // digit or brace at `i`.
    i += 2;
    if (e == U'n' || e == U'r' || e == U't' || e == U'0') {
      value += e == U'n' ? U'\n' : e == U'r' ? U'\r' : e == U't' ? U'\t' : U'\0';
    } else if (e == U'\\' || e == U'\'' || e == U'"') {
      value += e;
    } else if (e == U'x') {
      if (i + 2 > t.size()) return std::nullopt;
      const int high = hex_value(t[i]);
      const int low = hex_value(t[i + 1]);
      // `\x7F` gives 7 * 16 + 15 = 127 and passes; `\x80` gives 128 and is refused.
      if (high < 0 || low < 0 || high * 16 + low > 0x7F) return std::nullopt;
      value += static_cast<char32_t>(high * 16 + low);
      i += 2;
    } else if (e == U'u') {
      if (i >= t.size() || t[i] != U'{') return std::nullopt;
      const std::size_t close = t.find(U'}', i);
      if (close == std::u32string::npos) return std::nullopt;
      const std::u32string body = t.substr(i + 1, close - i - 1);
      if (body.empty() || hex_value(body[0]) < 0) return std::nullopt;
      std::uint64_t scalar = 0;
      int digits = 0;
      for (char32_t d : body) {
        if (d == U'_') continue;
        if (hex_value(d) < 0) return std::nullopt;
        scalar = scalar * 16 + static_cast<std::uint64_t>(hex_value(d));
        ++digits;
      }
      if (digits > 6 || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        return std::nullopt;
      }
      value += static_cast<char32_t>(scalar);
      i = close + 1;
    } else if (e == U'\n' || e == U'\r') {
      while (i < t.size() && (t[i] == U' ' || t[i] == U'\t' || t[i] == U'\n' || t[i] == U'\r')) {
        ++i;
      }
    } else {
      return std::nullopt;
    }
  }
}

// A raw string: `t[0]` is `r`.
std::optional<Reference> reference_raw(const std::u32string& t) {
  std::size_t hashes = 0;
  while (1 + hashes < t.size() && t[1 + hashes] == U'#') ++hashes;
  const std::size_t open = 1 + hashes;
  if (open >= t.size() || t[open] != U'"') return std::nullopt;
  // Searching from the end lets the value hold quotation marks: `r#"a"b"#` gives `a"b`. The
  // opening mark is found at the latest, which the next line refuses as unclosed.
  const std::size_t close = t.rfind(U'"');
  if (close == open) return std::nullopt;
  for (std::size_t k = 1; k <= hashes; ++k) {
    if (close + k >= t.size() || t[close + k] != U'#') return std::nullopt;
  }
  // In `r#"a"#x` the marks stand at 2 and 4, so the value is one character from 3 and the suffix
  // starts at 6.
  return Reference{t.substr(open + 1, close - open - 1), t.substr(close + 1 + hashes)};
}

// Invalid UTF-8 refuses the whole text, even when it stands in the suffix.
std::optional<Reference> reference_decode(std::string_view text) {
  const std::optional<std::u32string> t = code_points_of(text);
  if (!t || t->empty()) return std::nullopt;
  if ((*t)[0] == U'"') return reference_plain(*t);
  if ((*t)[0] == U'r') return reference_raw(*t);
  return std::nullopt;
}

}  // namespace
}  // namespace sulnor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sulnor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Optional<DecodedString> decoded = decode_string_literal(text);
  const std::optional<Reference> reference = reference_decode(text);

  // Agreement on acceptance comes first: the checks after the return dereference `reference` on
  // the strength of it.
  require(decoded.has_value() == reference.has_value(), "the two decoders disagree on acceptance");
  if (!decoded) return 0;
  require(decoded->value == utf8_of(reference->value), "the two decoders disagree on the value");
  require(decoded->suffix == utf8_of(reference->suffix), "the two decoders disagree on the suffix");
  // Compares addresses, not contents: the suffix has to be a view into `text` that ends where
  // `text` ends.
  require(decoded->suffix.data() + decoded->suffix.size() == text.data() + text.size(),
          "the suffix is not the end of the text");
  require(code_points_of(decoded->value).has_value(), "the value is not UTF-8");

  // The round trip starts from the decoded value, not from `text`, since the writer may spell the
  // same value differently from the input.
  const std::string written = write_string_literal(decoded->value);
  const Optional<DecodedString> again = decode_string_literal(written);
  require(again.has_value(), "the written form of a value is not a string literal");
  require(again->value == decoded->value, "the written form decodes to another value");
  require(again->suffix.empty(), "the written form has a suffix");
  return 0;
}
