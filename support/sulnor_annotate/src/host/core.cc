// The whole C++ core as one translation unit: every source of the layers
// below, from the floor up, then the boundary.
//
// Parsing the standard headers costs more than compiling the core's own
// code, and a proc-macro crate is compiled in every clean build of every
// user: built as one unit, the headers are parsed once instead of once per
// source, which more than halves the build. Each source still compiles on its
// own (the linters check them so); only this file is built.

// NOLINTBEGIN(bugprone-suspicious-include)
// In the order of the layers, not of the alphabet.
// clang-format off
#include "tokens/utf8.cc"
#include "tokens/token_stream.cc"
#include "rendering/unicode_tables.cc"
#include "rendering/string_literal_writer.cc"
#include "rendering/token_source.cc"
#include "rendering/doc_attribute.cc"
#include "rendering/spanned_error.cc"
#include "parsing/string_literal.cc"
#include "parsing/parse_cursor.cc"
#include "annotations/key_value_list.cc"
#include "annotations/sulnor_annotate.cc"
#include "host/boundary.cc"
// clang-format on
// NOLINTEND(bugprone-suspicious-include)
