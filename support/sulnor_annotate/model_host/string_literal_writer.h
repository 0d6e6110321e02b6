// Writes a text as the plain string literal that the compiler's token
// interface emits for it.

#pragma once

#include <string>
#include <string_view>

namespace sulnor {

// write_string_literal()
//
// The plain string literal, quotation marks included, whose value is `value`.
// Quotation mark, backslash, NUL, tab, line feed and carriage return get their
// short escapes; printable ASCII (the apostrophe too) stays as it is; control,
// private-use, white-space, grapheme-extending, default-ignorable, format and
// unassigned characters and every code point from U+3FFFE upward are written
// as `\u{h}` (lowercase hex, no leading zeros), except U+FF9E and U+FF9F,
// which stay as they are; every other character is copied as its UTF-8 bytes.
//
// `value` is meant to be UTF-8. Bytes that are not well-formed UTF-8 are
// written as `\u{fffd}`, one per maximal ill-formed subsequence (the longest
// start of a well-formed sequence, or else a single byte), as UTF-8 decoders
// conventionally substitute them; the result is then still a valid literal.
//
// Runs in time linear in `value`.
std::string write_string_literal(std::string_view value);

}  // namespace sulnor
