// The nine annotation entries and their registry order.

#pragma once

#include <array>

#include "tokens/token_stream.h"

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

}  // namespace sulnor
