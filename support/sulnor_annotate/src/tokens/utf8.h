// UTF-8 encoding and decoding of Unicode scalar values.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sulnor {

// Whether `c` is a Unicode scalar value: a code point that is not a surrogate.
constexpr bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

// What next_code_point gives for bytes that are not well-formed UTF-8: a value
// past every scalar value.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The scalar value that starts at `text[*index]`, advancing `*index` past it,
// or kNotUtf8 (index unchanged) when the bytes there are not well-formed UTF-8.
char32_t next_code_point(std::string_view text, std::size_t* index);

// Whether all of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace sulnor
