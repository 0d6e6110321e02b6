// KeyValueList: parsing, key checking and rendering.

#include "annotations/key_value_list.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "rendering/doc_attribute.h"

namespace sulnor {
namespace {

// The position of `key` in `keys`, or keys.size() when it is not there.
std::size_t position_of(std::string_view key, Slice<std::string_view> keys) {
  std::size_t i = 0;
  while (i < keys.size() && keys[i] != key) ++i;
  return i;
}

}  // namespace

KeyValueList::~KeyValueList() = default;

Result<KeyValueList> KeyValueList::parse(ParseCursor& cursor) {
  KeyValueList list;
  // A pair and the comma after it are four tokens.
  list.pairs_.reserve((cursor.tokens_left() + 1) / 4);
  while (!cursor.at_end()) {
    Result<const Token*> key = cursor.parse_ident();
    if (!key.ok()) return std::move(key.error());
    if (Result<Span> equals = cursor.parse_punct('='); !equals.ok()) {
      return std::move(equals.error());
    }
    Result<StringLiteral> value = cursor.parse_string_literal();
    if (!value.ok()) return std::move(value.error());
    list.pairs_.emplace_back(*key.value(), std::move(value.value()));
    if (cursor.at_end()) break;
    if (Result<Span> comma = cursor.parse_punct(','); !comma.ok()) {
      return std::move(comma.error());
    }
  }
  return list;
}

Optional<SpannedError> KeyValueList::check_keys(Slice<std::string_view> accepted,
                                                Slice<std::string_view> repeatable) const {
  Optional<SpannedError> result;
  auto report = [&result](Span span, std::string text) {
    SpannedError error = SpannedError::at(span, std::move(text));
    if (result) {
      result->merge(std::move(error));
    } else {
      result = std::move(error);
    }
  };

  // Whether each accepted key has been seen, by its position in `accepted`.
  // An annotation accepts a handful of keys, so a linear search over them
  // beats any table.
  constexpr std::size_t kMaxAccepted = 8;
  if (accepted.size() > kMaxAccepted) throw std::logic_error("internal error: too many keys");
  std::array<bool, kMaxAccepted> seen{};

  for (const KeyValue& pair : pairs_) {
    const std::string& key = pair.key.text;
    const std::size_t known = position_of(key, accepted);
    if (known == accepted.size()) {
      report(pair.key.span,
             message_text({"Unexpected key `", key, "` provided to `sulnor_annotate`"}));
      continue;
    }
    bool& key_seen = seen[known];
    if (key_seen && position_of(key, repeatable) == repeatable.size()) {
      report(pair.key.span,
             message_text({"Duplicate key `", key, "` provided to `sulnor_annotate`"}));
    }
    key_seen = true;
  }
  // In the order of the accepted keys, so that every build reports the same.
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (!seen[i]) {
      report(Span::call_site(),
             message_text({"Expected key `", accepted[i], "` not provided to `sulnor_annotate`"}));
    }
  }
  return result;
}

TokenStream KeyValueList::to_doc_comments() const {
  TokenStream out = TokenStream::for_annotation_part(kDocAttributeTokens * pairs_.size());
  for (const KeyValue& pair : pairs_) {
    append_doc_attribute(out, pair.key.text, pair.value.decoded_value());
  }
  return out;
}

}  // namespace sulnor
