// The nine annotation entries, their registry order, and the annotation
// attribute they emit on success.

#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "host/token_stream.h"

namespace sulnor {

// An entry takes the annotation's argument stream and the item stream and
// returns what replaces the item: annotation attributes or compile errors,
// then the item, unchanged, last.
using EntryFunction = TokenStream (*)(TokenStream arguments, TokenStream item);

TokenStream cpp_layout_equivalent(TokenStream arguments, TokenStream item);
TokenStream cpp_specialization(TokenStream arguments, TokenStream item);
TokenStream cpp_convertible(TokenStream arguments, TokenStream item);
TokenStream cpp_bridge(TokenStream arguments, TokenStream item);
TokenStream cpp_name(TokenStream arguments, TokenStream item);
TokenStream cpp_enum(TokenStream arguments, TokenStream item);
TokenStream must_bind(TokenStream arguments, TokenStream item);
TokenStream cpp_thread_safe(TokenStream arguments, TokenStream item);
TokenStream do_not_bind(TokenStream arguments, TokenStream item);

// The registry: entries by position, in the order the Rust adapter declares
// the attributes.
inline constexpr std::array<EntryFunction, 9> kRegistry = {
    cpp_layout_equivalent,
    cpp_specialization,
    cpp_convertible,
    cpp_bridge,
    cpp_name,
    cpp_enum,
    must_bind,
    cpp_thread_safe,
    do_not_bind,
};

// `#[doc = "SULNOR_ANNOTATE: <key>=<value>"]`, every token at the call site.
TokenStream key_value_to_doc_comment(std::string_view key, std::string_view value);
// The same attribute appended to `out`, which then holds kDocCommentTokens
// more tokens: `#`, the bracket group, `doc`, `=` and the literal.
void append_key_value_doc_comment(TokenStream& out, std::string_view key, std::string_view value);
inline constexpr std::size_t kDocCommentTokens = 5;

// The annotation attributes of a key-value argument list whose keys are
// right, or the compile errors of its syntax or of its keys. The item is not
// appended.
TokenStream key_value_list_with_keys_to_doc_comment(const TokenStream& arguments,
                                                    std::span<const std::string_view> accepted,
                                                    std::span<const std::string_view> repeatable);

}  // namespace sulnor
