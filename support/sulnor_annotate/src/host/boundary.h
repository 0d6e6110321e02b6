// The core's side of the C ABI: records in, an entry run with every exception
// caught, records out.

#pragma once

#include <cstdint>
#include <string>

#include "annotations/sulnor_annotate.h"
#include "host/sulnor_abi.h"
#include "tokens/optional.h"
#include "tokens/token_stream.h"
#include "tokens/vector.h"

namespace sulnor {

// Records
//
// A stream as records, its texts back to back: the form in which arguments
// come in and answers go out. An opaque token becomes the item record; a
// literal's text goes as it is held (its source, or its value).
struct Records {
  Vector<sulnor_record> records;
  std::string text;

  // Points into this object: valid while it lives unchanged.
  sulnor_tokens view() const;
};

Records encode_records(TokenSlice tokens);

// The stream the records stand for, or nothing when they are malformed (a
// count or length with a NULL buffer, a group running past its parent or the
// end, a text outside the buffer or not UTF-8, a punct that is not a Unicode
// scalar value, an unknown kind or delimiter).
Optional<TokenStream> decode_records(const sulnor_tokens& tokens);

// Runs `entry` with the decoded arguments and an opaque item and encodes its
// answer. A standard exception becomes SULNOR_STATUS_INTERNAL_ERROR with its
// message, an allocation failure (std::bad_alloc, std::length_error) with an
// "internal error: …" of the core's own, any other exception
// SULNOR_STATUS_FAILED; nothing escapes. NULL pointers are answered as
// sulnor_annotate_expand says.
std::uint32_t run_entry(EntryFunction entry, const sulnor_tokens* arguments,
                        sulnor_answer** answer) noexcept;

}  // namespace sulnor
