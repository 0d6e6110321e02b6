// The annotation attribute: `#[doc = "SULNOR_ANNOTATE: <key>=<value>"]`,
// which carries one key and value to the bindings generator.
//
// To the compiler a doc comment is this attribute (`/// text` becomes
// `#[doc = " text"]`): where a name here says "doc comment", as in
// key_value_to_doc_comment and KeyValueList::to_doc_comments, it means the
// attribute.

#pragma once

#include <cstddef>
#include <string_view>

#include "tokens/token_stream.h"

namespace sulnor {

// key_value_to_doc_comment()
//
// One annotation attribute, every token at the call site. The key and the
// value go into the text unchanged; only the literal's written form escapes.
TokenStream key_value_to_doc_comment(std::string_view key, std::string_view value);

// The same attribute appended to `out`, which then holds kDocAttributeTokens
// more tokens: `#`, the bracket group, `doc`, `=` and the literal.
void append_doc_attribute(TokenStream& out, std::string_view key, std::string_view value);
inline constexpr std::size_t kDocAttributeTokens = 5;

}  // namespace sulnor
