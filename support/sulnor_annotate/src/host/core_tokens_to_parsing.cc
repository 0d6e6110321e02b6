// The lower half of the C++ core as one translation unit: the layers from
// the floor up to parsing. core_annotations_and_boundary.cc is the upper
// half.
//
// Parsing the standard headers costs as much as compiling the core's own
// code, and a proc-macro crate is compiled in every clean build of every
// user: sources built together parse the headers once, and the two halves
// compile at the same time on two cores. Each source still compiles on its
// own (the linters check them so); only the two halves are built.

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
// clang-format on
// NOLINTEND(bugprone-suspicious-include)
