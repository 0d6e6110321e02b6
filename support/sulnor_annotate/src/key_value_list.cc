// KeyValueList: parsing, key checking and rendering.

#include "key_value_list.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "sulnor_annotate.h"

namespace sulnor {

Result<KeyValueList> KeyValueList::parse(ParseCursor& cursor) {
  KeyValueList list;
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

  // Accepted key text -> seen yet.
  std::unordered_map<std::string_view, bool> seen;
  seen.reserve(accepted.size());
  for (std::string_view key : accepted) seen.emplace(key, false);

  for (const KeyValue& pair : pairs_) {
    const std::string& key = pair.key.text;
    const auto entry = seen.find(key);
    if (entry == seen.end()) {
      report(pair.key.span, "Unexpected key `" + key + "` provided to `sulnor_annotate`");
      continue;
    }
    if (entry->second && std::ranges::find(repeatable, key) == repeatable.end()) {
      report(pair.key.span, "Duplicate key `" + key + "` provided to `sulnor_annotate`");
    }
    entry->second = true;
  }
  // In the order of the accepted keys, so that every build reports the same.
  for (std::string_view key : accepted) {
    if (!seen.at(key)) {
      report(Span::call_site(),
             "Expected key `" + std::string(key) + "` not provided to `sulnor_annotate`");
    }
  }
  return result;
}

TokenStream KeyValueList::to_doc_comments() const {
  TokenStream out;
  for (const KeyValue& pair : pairs_) {
    out.extend(key_value_to_doc_comment(pair.key.text, pair.value.decoded_value()));
  }
  return out;
}

}  // namespace sulnor
