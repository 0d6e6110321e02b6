// KeyValueList: parsing, key checking and rendering.

#include "key_value_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>

#include "sulnor_annotate.h"

namespace sulnor {

Result<KeyValueList> KeyValueList::parse(ParseCursor& cursor) {
  KeyValueList list;
  // A pair and the comma after it are four tokens.
  list.pairs_.reserve((cursor.tokens_left() + 1) / 4);
  while (!cursor.at_end()) {
    Result<Token> key = cursor.parse_ident();
    if (!key.ok()) return std::move(key.error());
    if (Result<Span> equals = cursor.parse_punct('='); !equals.ok()) {
      return std::move(equals.error());
    }
    Result<StringLiteral> value = cursor.parse_string_literal();
    if (!value.ok()) return std::move(value.error());
    list.pairs_.push_back(KeyValue{std::move(key.value()), std::move(value.value())});
    if (cursor.at_end()) break;
    if (Result<Span> comma = cursor.parse_punct(','); !comma.ok()) {
      return std::move(comma.error());
    }
  }
  return list;
}

std::optional<SpannedError> KeyValueList::check_keys(
    std::span<const std::string_view> accepted,
    std::span<const std::string_view> repeatable) const {
  std::optional<SpannedError> result;
  auto report = [&result](Span span, std::string text) {
    SpannedError error = SpannedError::at(span, std::move(text));
    if (result) {
      result->merge(std::move(error));
    } else {
      result = std::move(error);
    }
  };

  // Accepted key text -> seen yet, with a bucket for every accepted key from
  // the start. The few keys of an annotation fit in a buffer on the stack, so
  // the table allocates nothing; more keys spill over to the heap.
  std::array<std::byte, 256> table_storage{};
  std::pmr::monotonic_buffer_resource table_memory(table_storage.data(), table_storage.size());
  std::pmr::unordered_map<std::string_view, bool> seen(accepted.size(), &table_memory);
  for (std::string_view key : accepted) seen.emplace(key, false);

  for (const KeyValue& pair : pairs_) {
    const std::string& key = pair.key.text;
    const auto entry = seen.find(key);
    if (entry == seen.end()) {
      report(pair.key.span,
             message_text({"Unexpected key `", key, "` provided to `sulnor_annotate`"}));
      continue;
    }
    if (entry->second && std::ranges::find(repeatable, key) == repeatable.end()) {
      report(pair.key.span,
             message_text({"Duplicate key `", key, "` provided to `sulnor_annotate`"}));
    }
    entry->second = true;
  }
  // In the order of the accepted keys, so that every build reports the same.
  for (std::string_view key : accepted) {
    if (!seen.at(key)) {
      report(Span::call_site(),
             message_text({"Expected key `", key, "` not provided to `sulnor_annotate`"}));
    }
  }
  return result;
}

TokenStream KeyValueList::to_doc_comments() const {
  TokenStream out = TokenStream::for_annotation_part(kDocCommentTokens * pairs_.size());
  for (const KeyValue& pair : pairs_) {
    append_key_value_doc_comment(out, pair.key.text, pair.value.decoded_value());
  }
  return out;
}

}  // namespace sulnor
