// KeyValueList: the `key = "value", …` argument list of the key-value
// annotations, its grammar, its key check and its annotation attributes.

#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "parsing/parse_cursor.h"
#include "parsing/string_literal.h"
#include "rendering/spanned_error.h"
#include "tokens/optional.h"
#include "tokens/slice.h"
#include "tokens/token_stream.h"
#include "tokens/vector.h"

namespace sulnor {

// One `key = "value"` pair; the `=` is not kept.
struct KeyValue {
  // Copies the key where the pair is made, so the list owns it; taking it by
  // value would add a move of the whole token.
  // NOLINTNEXTLINE(modernize-pass-by-value)
  KeyValue(const Token& key, StringLiteral value) : key(key), value(std::move(value)) {}

  Token key;  // an identifier; its text keeps `r#` for a raw identifier
  StringLiteral value;
};

// KeyValueList
//
// The pairs in the order written, repeats kept.
class KeyValueList {
 public:
  KeyValueList() = default;
  // Out of line, as a stream's: inlined, releasing every pair would be
  // compiled into each function that lets a list go.
  ~KeyValueList();
  KeyValueList(const KeyValueList&) = default;
  KeyValueList(KeyValueList&&) noexcept = default;
  KeyValueList& operator=(const KeyValueList&) = default;
  KeyValueList& operator=(KeyValueList&&) noexcept = default;

  // The grammar rule: nothing, or pair { `,` pair } with an optional trailing
  // comma. Stops at the first syntax error.
  static Result<KeyValueList> parse(ParseCursor& cursor);

  // Every unexpected key and every repeat of a key that is not repeatable, in
  // the order of the pairs, then every accepted key that no pair names, in
  // the order of `accepted`: all in one error, or nothing when the keys are
  // right. Every accepted key is required; `repeatable` only lifts the
  // duplicate rule. Keys compare byte for byte.
  Optional<SpannedError> check_keys(Slice<std::string_view> accepted,
                                    Slice<std::string_view> repeatable) const;

  // One annotation attribute per pair, in list order: the key's text and the
  // decoded value.
  TokenStream to_doc_comments() const;

  const Vector<KeyValue>& pairs() const { return pairs_; }
  std::size_t size() const { return pairs_.size(); }

 private:
  Vector<KeyValue> pairs_;
};

}  // namespace sulnor
