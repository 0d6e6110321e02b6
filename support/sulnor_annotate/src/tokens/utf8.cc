// UTF-8 encoding and decoding of Unicode scalar values.

#include "tokens/utf8.h"

#include <cstdint>
#include <cstring>

namespace sulnor {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// The end of the run of ASCII bytes that starts at `index`: eight bytes at a
// time while none of them has its high bit set, then byte by byte.
std::size_t end_of_ascii(std::string_view text, std::size_t index) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::uint64_t eight_bytes = 0;
  while (text.size() - index >= sizeof eight_bytes) {
    std::memcpy(&eight_bytes, text.data() + index, sizeof eight_bytes);
    if ((eight_bytes & kHighBits) != 0) break;
    index += sizeof eight_bytes;
  }
  while (index < text.size() && static_cast<unsigned char>(text[index]) < 0x80) ++index;
  return index;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t* index) {
  const std::size_t start = *index;
  if (start >= text.size()) return kNotUtf8;
  const auto lead = static_cast<unsigned char>(text[start]);
  if (lead < 0x80) {
    *index = start + 1;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kNotUtf8;
  }
  if (text.size() - start < length) return kNotUtf8;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[start + i]);
    if ((byte & 0xC0) != 0x80) return kNotUtf8;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < minimum || !is_scalar_value(value)) {
    return kNotUtf8;
  }
  *index = start + length;
  return value;
}

bool is_utf8(std::string_view text) {
  // ASCII, nearly every byte of a token's text, is well-formed as it is.
  std::size_t index = end_of_ascii(text, 0);
  while (index < text.size()) {
    if (next_code_point(text, &index) == kNotUtf8) return false;
    index = end_of_ascii(text, index);
  }
  return true;
}

}  // namespace sulnor
