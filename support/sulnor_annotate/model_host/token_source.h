// The source form of tokens, for messages, tools and tests.

#pragma once

#include <string>

#include "tokens/token_stream.h"

namespace sulnor {

// The source form of a literal token: as written, or, for a literal made from
// a value, the plain string literal that the compiler writes for it.
std::string literal_source(const Token& literal);

// The source form of a run of trees: one space between tokens unless a punct
// is joint; invisible groups print their contents only, the item `<item>`.
std::string to_source(TokenSlice tokens);

}  // namespace sulnor
