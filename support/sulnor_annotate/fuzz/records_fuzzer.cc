// Fuzzes decode_records, the check of everything that crosses the C ABI into
// the core, on arbitrary records and texts.
//
// The first byte is the number of records; as many whole records as the
// bytes after it hold are taken as they are (every field arbitrary), and the
// bytes after those are the text buffer. decode_records must accept exactly
// the well-formed inputs, as judged by the check below, which tests group
// nesting pairwise instead of with a stack and UTF-8 by its table of byte
// sequences instead of by decoding. What it accepts, encode_records
// must write back as the same records: same kind and span (the mixed-site bit
// included) and the fields of that kind, the same texts back to back; and what
// encode_records writes must decode again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "invariant.h"
#include "tokens/optional.h"
#include "tokens/token_stream.h"

namespace sulnor {
namespace {

bool text_in_buffer(const sulnor_record& record, std::size_t text_length) {
  return record.text_offset <= text_length &&
         record.text_length <= text_length - record.text_offset;
}

// Whether `text` is well-formed UTF-8, read from the table of well-formed
// byte sequences (each range of lead bytes with its length and the range its
// second byte must fall in) rather than by decoding values.
bool is_well_formed_utf8(std::string_view text) {
  struct Sequence {
    unsigned lead_low, lead_high, second_low, second_high;
    std::size_t length;
  };
  static constexpr Sequence kSequences[] = {
      {0x00, 0x7F, 0x00, 0xFF, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const Sequence* sequence = std::find_if(
        std::begin(kSequences), std::end(kSequences),
        [lead = byte(i)](const Sequence& s) { return lead >= s.lead_low && lead <= s.lead_high; });
    if (sequence == std::end(kSequences) || text.size() - i < sequence->length) return false;
    if (sequence->length > 1 &&
        (byte(i + 1) < sequence->second_low || byte(i + 1) > sequence->second_high)) {
      return false;
    }
    for (std::size_t k = 2; k < sequence->length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += sequence->length;
  }
  return true;
}

// Whether the records stand for a stream: every record of a known input kind,
// a punct a Unicode scalar value, a text inside the buffer and UTF-8, a group
// within the records and within every group that contains it.
bool well_formed(const std::vector<sulnor_record>& records, std::string_view text) {
  const std::size_t count = records.size();
  // One past the last record of the group at i; i + 1 for other records.
  std::vector<std::size_t> end(count);
  for (std::size_t i = 0; i < count; ++i) {
    const sulnor_record& record = records[i];
    end[i] = i + 1;
    switch (record.kind) {
      case SULNOR_RECORD_GROUP:
        if (record.delimiter > SULNOR_DELIMITER_NONE) return false;
        end[i] += record.group_size;
        if (end[i] > count) return false;
        break;
      case SULNOR_RECORD_PUNCT:
        if (record.ch > 0x10FFFF || (record.ch >= 0xD800 && record.ch <= 0xDFFF)) return false;
        break;
      case SULNOR_RECORD_IDENT:
      case SULNOR_RECORD_LITERAL:
        if (!text_in_buffer(record, text.size()) ||
            !is_well_formed_utf8(text.substr(record.text_offset, record.text_length))) {
          return false;
        }
        break;
      default:
        return false;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < end[i]; ++j) {
      if (end[j] > end[i]) return false;
    }
  }
  return true;
}

std::string_view text_of(const sulnor_record& record, const sulnor_tokens& tokens) {
  return {tokens.text + record.text_offset, record.text_length};
}

void require_same_records(const sulnor_tokens& in, const Records& out) {
  require(out.records.size() == in.record_count, "the encoding has another number of records");
  std::string texts;
  for (std::size_t i = 0; i < in.record_count; ++i) {
    const sulnor_record& a = in.records[i];
    const sulnor_record& b = out.records[i];
    require(a.kind == b.kind, "a record changed its kind");
    require(a.span == b.span, "a record changed its span");
    switch (a.kind) {
      case SULNOR_RECORD_GROUP:
        require(a.span_open == b.span_open && a.span_close == b.span_close,
                "a group changed its delimiter spans");
        require(a.delimiter == b.delimiter, "a group changed its delimiter");
        require(a.group_size == b.group_size, "a group changed its size");
        break;
      case SULNOR_RECORD_PUNCT:
        require(a.ch == b.ch, "a punct changed its character");
        require((a.joint != 0) == (b.joint == 1), "a punct changed its spacing");
        break;
      default:
        require(text_of(a, in) == text_of(b, out.view()), "a text changed");
        texts += text_of(a, in);
        break;
    }
  }
  require(out.text == texts, "the text buffer is not the texts back to back");
}

}  // namespace
}  // namespace sulnor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sulnor;
  if (size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(data[0], (size - 1) / sizeof(sulnor_record));
  // Copied out of the fuzz bytes, which carry no alignment.
  std::vector<sulnor_record> records(count);
  if (count != 0) std::memcpy(records.data(), data + 1, count * sizeof(sulnor_record));
  const std::size_t text_start = 1 + count * sizeof(sulnor_record);
  const std::size_t text_length = size - text_start;
  const sulnor_tokens tokens{
      count == 0 ? nullptr : records.data(), count,
      // An empty buffer as a null pointer, which decode_records accepts.
      text_length == 0 ? nullptr : reinterpret_cast<const char*>(data + text_start), text_length};

  const Optional<TokenStream> decoded = decode_records(tokens);
  const std::string_view text(tokens.text, text_length);
  require(decoded.has_value() == well_formed(records, text),
          "decode_records judges well-formedness otherwise");
  if (!decoded) return 0;
  require(decoded->tokens().size() == count, "the stream has another number of tokens");
  const Records encoded = encode_records(decoded->tokens());
  require_same_records(tokens, encoded);
  require(decode_records(encoded.view()).has_value(), "an encoding does not decode");
  return 0;
}
