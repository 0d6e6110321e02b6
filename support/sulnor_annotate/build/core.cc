// The C++ core's one translation unit: every C++ source of src/, which
// core_build.rs compiles for the library and checks is complete.
//
// A proc-macro crate is compiled in every clean build of every user, and
// parsing the standard headers costs as much as compiling the core's own code:
// built together, the sources parse them once. Each source still compiles on
// its own (the linters check them so), so their order here does not matter.

#include "annotations/key_value_list.cc"
#include "annotations/sulnor_annotate.cc"
#include "host/boundary.cc"
#include "parsing/parse_cursor.cc"
#include "parsing/string_literal.cc"
#include "rendering/doc_attribute.cc"
#include "rendering/spanned_error.cc"
#include "tokens/token_stream.cc"
#include "tokens/utf8.cc"
