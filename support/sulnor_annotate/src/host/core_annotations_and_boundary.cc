// The upper half of the C++ core as one translation unit: the annotations
// and the boundary. core_tokens_to_parsing.cc is the lower half and says why
// the core is built in halves.

// NOLINTBEGIN(bugprone-suspicious-include)
// In the order of the layers, not of the alphabet.
// clang-format off
#include "annotations/key_value_list.cc"
#include "annotations/sulnor_annotate.cc"
#include "host/boundary.cc"
// clang-format on
// NOLINTEND(bugprone-suspicious-include)
