// UTF-8 encoding and decoding of Unicode scalar values.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sulnor {

// Whether `c` is a Unicode scalar value: a code point that is not a surrogate.
constexpr bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

// The scalar value that starts at `text[*index]`, advancing `*index` past it,
// or nothing (index unchanged) when the bytes there are not well-formed UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t* index);

// Whether all of `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace sulnor
