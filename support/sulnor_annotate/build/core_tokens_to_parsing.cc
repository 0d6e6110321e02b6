// The lower of the C++ core's two translation units: the layers from the
// floor up to parsing. core_annotations_and_boundary.cc is the upper one.
//
// Parsing the standard headers costs as much as compiling the core's own
// code, and a proc-macro crate is compiled in every clean build of every
// user: sources built together parse the headers once, and the two units
// compile at the same time on two cores. Each source still compiles on its
// own (the linters check them so), so their order here does not matter;
// core_build.rs lists the units and the optimisation level of each.

#include "parsing/parse_cursor.cc"
#include "parsing/string_literal.cc"
#include "rendering/doc_attribute.cc"
#include "rendering/spanned_error.cc"
#include "tokens/token_stream.cc"
#include "tokens/utf8.cc"
