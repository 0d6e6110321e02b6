// The annotation entries.

#include "annotations/sulnor_annotate.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "annotations/key_value_list.h"
#include "parsing/parse_cursor.h"
#include "rendering/doc_attribute.h"
#include "rendering/spanned_error.h"
#include "tokens/slice.h"

namespace sulnor {
namespace {

// The annotation part followed by the item.
TokenStream followed_by_item(TokenStream annotation_part, TokenStream item) {
  // The order is fixed here: attributes or compile errors go in front, and the item ends the
  // stream. Each entry in this file returns through this function on every path that does not
  // throw, so the item is still emitted when the arguments are wrong.
  annotation_part.extend(std::move(item));
  return annotation_part;
}

// The argument list parsed and its keys checked.
Result<KeyValueList> checked_key_value_list(const TokenStream& arguments,
                                            Slice<std::string_view> accepted,
                                            Slice<std::string_view> repeatable) {
  Result<KeyValueList> list = parse_arguments(arguments, KeyValueList::parse);
  // After a syntax error there is no complete list, so the key check is skipped and the user sees
  // only the syntax error.
  if (!list.ok()) return list;
  // One SpannedError carries every key fault found, so a misspelled key is reported together with
  // the missing one it stood for.
  if (Optional<SpannedError> error = list.value().check_keys(accepted, repeatable)) {
    return std::move(*error);
  }
  return list;
}

constexpr std::string_view kCppType = "cpp_type";
constexpr std::string_view kIncludePath = "include_path";

// The order matters: check_keys reports missing keys in the order of this array, so `cpp_type`
// comes before `include_path`.
constexpr std::array<std::string_view, 2> kTypeAndIncludeKeys = {kCppType, kIncludePath};
// Passed as `repeatable`, this lets `include_path` occur several times; it does not make the key
// optional, so zero occurrences is still an error.
constexpr std::array<std::string_view, 1> kIncludePathOnly = {kIncludePath};
constexpr std::array<std::string_view, 4> kConvertibleKeys = {
    kCppType, kIncludePath, "cpp_to_rust_converter", "rust_to_cpp_converter"};
constexpr std::array<std::string_view, 3> kBridgeKeys = {kCppType, "bridge_abi_cpp",
                                                         "bridge_abi_rust"};
constexpr std::array<std::string_view, 1> kEnumKeys = {"kind"};

// A marker takes no arguments: bare, it emits its own name as key with the
// empty value; with any argument, one error at the first argument tree (a
// group as a whole), however many trees follow.
TokenStream marker(std::string_view name, std::string_view message, TokenStream arguments,
                   TokenStream item) {
  if (arguments.is_empty()) {
    return followed_by_item(key_value_to_doc_comment(name, ""), std::move(item));
  }
  // The stream is not empty here, so front() is valid. A group's token precedes its contents and
  // carries the span of the whole group.
  const Span first = arguments.tokens().front().span;
  return followed_by_item(SpannedError::at(first, std::string(message)).render_compile_errors(),
                          std::move(item));
}

// The annotation attributes of a key-value argument list whose keys are
// right, or the compile errors of its syntax or of its keys. The item is not
// appended.
TokenStream key_value_list_with_keys_to_doc_comment(const TokenStream& arguments,
                                                    Slice<std::string_view> accepted,
                                                    Slice<std::string_view> repeatable) {
  const Result<KeyValueList> list = checked_key_value_list(arguments, accepted, repeatable);
  // Both branches yield a TokenStream, so a caller can append the item without knowing whether the
  // check passed.
  return list.ok() ? list.value().to_doc_comments() : list.error().render_compile_errors();
}

}  // namespace

// For example, `cpp_type = "A", include_path = "x.h", include_path = "y.h"` yields three
// attributes in that order, then the item.
TokenStream cpp_layout_equivalent(TokenStream arguments, TokenStream item) {
  return followed_by_item(
      key_value_list_with_keys_to_doc_comment(arguments, kTypeAndIncludeKeys, kIncludePathOnly),
      std::move(item));
}

// Checks the list itself instead of using the shared helper, because the extra attribute may be
// added only when the keys are right; the helper's result no longer tells success from errors.
TokenStream cpp_specialization(TokenStream arguments, TokenStream item) {
  const Result<KeyValueList> list =
      checked_key_value_list(arguments, kTypeAndIncludeKeys, kIncludePathOnly);
  if (!list.ok()) return followed_by_item(list.error().render_compile_errors(), std::move(item));
  TokenStream attributes = list.value().to_doc_comments();
  append_doc_attribute(attributes, "specializes_cpp_type", "");
  return followed_by_item(std::move(attributes), std::move(item));
}

TokenStream cpp_convertible(TokenStream arguments, TokenStream item) {
  return followed_by_item(
      key_value_list_with_keys_to_doc_comment(arguments, kConvertibleKeys, kIncludePathOnly),
      std::move(item));
}

// With nothing repeatable, each of the three bridge keys must appear exactly once.
TokenStream cpp_bridge(TokenStream arguments, TokenStream item) {
  return followed_by_item(key_value_list_with_keys_to_doc_comment(arguments, kBridgeKeys, {}),
                          std::move(item));
}

// Takes a single string literal, not `key = "value"` pairs, so it bypasses KeyValueList and its
// key check.
TokenStream cpp_name(TokenStream arguments, TokenStream item) {
  const Result<StringLiteral> name =
      parse_arguments(arguments, [](ParseCursor& cursor) { return cursor.parse_string_literal(); });
  if (!name.ok()) return followed_by_item(name.error().render_compile_errors(), std::move(item));
  return followed_by_item(key_value_to_doc_comment("cpp_name", name.value().decoded_value()),
                          std::move(item));
}

// Two checks run in turn: the keys first, then the value of `kind`. The throw between them guards
// front(); run_entry catches it and answers SULNOR_STATUS_INTERNAL_ERROR with its message.
TokenStream cpp_enum(TokenStream arguments, TokenStream item) {
  const Result<KeyValueList> list = checked_key_value_list(arguments, kEnumKeys, {});
  if (!list.ok()) return followed_by_item(list.error().render_compile_errors(), std::move(item));
  // A list whose keys passed the check names `kind` exactly once.
  if (list.value().size() != 1) throw std::logic_error("internal error: entered unreachable code");
  // `kind` and `value` refer into `list`, which must therefore outlive the error built below.
  const StringLiteral& kind = list.value().pairs().front().value;
  const std::string& value = kind.decoded_value();
  // The decoded text must match exactly: `Enum`, or `enum class` with two spaces, is rejected.
  if (value == "enum" || value == "enum class") {
    return followed_by_item(key_value_to_doc_comment("cpp_enum", value), std::move(item));
  }
  // The error points at the value's literal, not at the key, since the key has already passed.
  const SpannedError error = SpannedError::at(
      kind.span(),
      message_text({"Invalid `kind` value `", value,
                    R"(` for `cpp_enum` annotation. Expected "enum" or "enum class".)"}));
  return followed_by_item(error.render_compile_errors(), std::move(item));
}

// Runs for registry position 6. The string passed as the name, not the function's own name,
// becomes the attribute's key.
TokenStream must_bind(TokenStream arguments, TokenStream item) {
  return marker("must_bind", "The `must_bind` annotation does not accept any arguments.",
                std::move(arguments), std::move(item));
}

TokenStream cpp_thread_safe(TokenStream arguments, TokenStream item) {
  return marker("cpp_thread_safe",
                "The `cpp_thread_safe` annotation does not accept any arguments.",
                std::move(arguments), std::move(item));
}

TokenStream do_not_bind(TokenStream arguments, TokenStream item) {
  return marker("do_not_bind", "The `do_not_bind` annotation does not accept any arguments.",
                std::move(arguments), std::move(item));
}

}  // namespace sulnor
