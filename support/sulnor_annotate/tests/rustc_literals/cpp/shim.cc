// C entry point through which the literal probe asks the C++ writer for the
// written form of a text.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "model_host/string_literal_writer.h"

// Writes the string literal for the UTF-8 text `text`/`text_length` into
// `out`, at most `out_capacity` bytes and no terminating NUL, and returns its
// full length; a caller whose buffer was too small calls again with a larger
// one. Running out of memory ends the process (noexcept): this is test code.
extern "C" std::size_t sulnor_probe_write_string_literal(const char* text, std::size_t text_length,
                                                         char* out,
                                                         std::size_t out_capacity) noexcept {
  const std::string written = sulnor::write_string_literal(std::string_view(text, text_length));
  const std::size_t copied = std::min(written.size(), out_capacity);
  if (copied > 0) std::memcpy(out, written.data(), copied);
  return written.size();
}
