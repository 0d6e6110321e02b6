// The upper of the C++ core's two translation units: the annotations and the
// boundary. core_tokens_to_parsing.cc is the lower one and says why the core
// is built as two.

#include "annotations/key_value_list.cc"
#include "annotations/sulnor_annotate.cc"
#include "host/boundary.cc"
