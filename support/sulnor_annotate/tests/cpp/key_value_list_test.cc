// Key-value lists: the grammar, the key check and the attributes.

#include "annotations/key_value_list.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "large_inputs.h"
#include "model_host/model_stream.h"
#include "model_host/token_source.h"
#include "tokens/optional.h"
#include "tokens/vector.h"

namespace sulnor {
namespace {

using testing::call_site;
using testing::ModelStream;
using testing::open;
using testing::SpanRef;
using testing::token;

// `key=value` per pair, in list order.
std::vector<std::string> pairs_of(const KeyValueList& list) {
  std::vector<std::string> pairs;
  for (const KeyValue& pair : list.pairs()) {
    // The key is compared as written, so a raw identifier keeps its prefix, while the value is
    // compared after decoding. For `r#type = r"x\n"` this gives `r#type=x\n` with a real
    // backslash, because a raw literal has no escapes.
    pairs.push_back(pair.key.text + "=" + pair.value.decoded_value());
  }
  return pairs;
}

// One expected error: its exact text and the place in the source it must point at. The place
// defaults to the call site, for errors that have no token to blame, such as a missing key.
struct Message {
  std::string text;
  SpanRef at = call_site();
};

// Checks the messages of an error in order, resolving each expected place against the source that
// was parsed. So `source` must be the same stream the error came from, or the spans would not
// correspond.
void expect_messages(const SpannedError& error, const ModelStream& source,
                     const std::vector<Message>& expected) {
  const Vector<SpannedMessage>& messages = error.messages();
  // Stops before the loop when the counts differ, since the loop indexes both lists by the same
  // `i`. A fatal assertion leaves only this helper; the calling test goes on with its next case.
  ASSERT_EQ(messages.size(), expected.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].text, expected[i].text) << i;
    // Start and end are both compared with the one span, so an error must cover exactly one token
    // or group delimiter, not a range.
    EXPECT_EQ(messages[i].start, source.span(expected[i].at)) << i;
    EXPECT_EQ(messages[i].end, source.span(expected[i].at)) << i;
  }
}

// Each row gives either the pairs or one message, because parsing stops at the first error. An
// occurrence number picks among equal tokens: in `a = "1",,` the first comma properly ends the
// pair, so the error belongs to the second, `token(",", 2)`.
TEST(KeyValueList, Parses) {
  const struct {
    std::string source;
    std::vector<std::string> pairs;  // when it parses
    std::string message;             // when it does not
    // Errors at the end of the input keep this default: in `a` no token follows the key, so there
    // is nothing else to point at.
    SpanRef at = call_site();
  } cases[] = {
      {"", {}},
      {R"(a = "1",)", {"a=1"}},
      {R"(b = "2", a = "1", b = "3")", {"b=2", "a=1", "b=3"}},
      {R"(a = "", r#type = r"x\n")", {"a=", R"(r#type=x\n)"}},
      {R"(a = «"1"», «b = "2"»)", {"a=1", "b=2"}},
      {",", {}, "expected identifier", token(",")},
      {R"(a = "1",,)", {}, "expected identifier", token(",", 2)},
      {R"(("a" = "1"))", {}, "expected identifier", open("(")},
      {R"("a" = "1")", {}, "expected identifier", token(R"("a")")},
      {R"(type = "1")", {}, "expected identifier, found keyword `type`", token("type")},
      {"a", {}, "expected `=`", call_site()},
      {R"(a "1")", {}, "expected `=`", token(R"("1")")},
      {R"(a : "1")", {}, "expected `=`", token(":")},
      {R"(a ("1"))", {}, "expected `=`", open("(")},
      {"a =", {}, "unexpected end of input, expected string literal", call_site()},
      {"a = b", {}, "expected string literal", token("b")},
      {"a = 1", {}, "expected string literal", token("1")},
      {R"(a = b"1")", {}, "expected string literal", token(R"(b"1")")},
      {R"(a = ("1"))", {}, "expected string literal", open("(")},
      {R"(a == "1")", {}, "expected string literal", token("=", 2)},
      {R"(a = "1" b = "2")", {}, "expected `,`", token("b")},
      {R"(a = "1"; b = "2")", {}, "expected `,`", token(";")},
      {R"(a = "1" ("b"))", {}, "expected `,`", open("(")},
      // An empty invisible group is a token to at_end, nothing to a read.
      {R"(a = "1" «»)", {}, "expected `,`", open("\xC2\xAB")},
      {"«»", {}, "expected identifier", open("\xC2\xAB")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const ModelStream arguments(c.source);
    const Result<KeyValueList> list = parse_arguments(arguments.stream(), KeyValueList::parse);
    // An empty message marks a row that must parse. The pairs cannot serve as the mark, since the
    // empty source parses to no pairs.
    if (c.message.empty()) {
      ASSERT_TRUE(list.ok()) << list.error().messages()[0].text;
      EXPECT_EQ(pairs_of(list.value()), c.pairs);
    } else {
      ASSERT_FALSE(list.ok());
      expect_messages(list.error(), arguments, {{c.message, c.at}});
    }
  }
}

TEST(KeyValueList, ChecksKeysInOnePass) {
  constexpr std::array<std::string_view, 2> kTypeAndInclude = {"cpp_type", "include_path"};
  constexpr std::array<std::string_view, 1> kInclude = {"include_path"};
  // Leaves out `include_path`, so a list that gives that key twice gets two unexpected-key
  // messages, not an unexpected one and a duplicate.
  constexpr std::array<std::string_view, 3> kBridge = {"cpp_type", "bridge_abi_cpp",
                                                       "bridge_abi_rust"};
  constexpr std::array<std::string_view, 1> kKind = {"kind"};
  constexpr std::array<std::string_view, 1> kOnlyA = {"a"};
  constexpr std::array<std::string_view, 1> kOnlyB = {"b"};
  const auto unexpected = [](std::string key, int occurrence = 1) {
    return Message{"Unexpected key `" + key + "` provided to `sulnor_annotate`",
                   token(key, occurrence)};
  };
  const auto duplicate = [](std::string key, int occurrence) {
    return Message{"Duplicate key `" + key + "` provided to `sulnor_annotate`",
                   token(key, occurrence)};
  };
  // Leaves the place at the call site, as an absent key has no token.
  const auto missing = [](std::string key) {
    return Message{"Expected key `" + key + "` not provided to `sulnor_annotate`"};
  };
  const struct {
    std::string keys;  // the keys of the list, each given the value ""
    Slice<std::string_view> accepted;
    Slice<std::string_view> repeatable;
    // Order matters here: unexpected and duplicate keys come first, in list order, then the
    // missing ones in the order of `accepted`. For `x cpp_type cpp_type y` that is `x`, the second
    // `cpp_type`, `y`, and last the missing `include_path`.
    std::vector<Message> messages;  // none: the keys are right
  } cases[] = {
      {"include_path cpp_type", kTypeAndInclude, kInclude, {}},
      {"cpp_type include_path include_path", kTypeAndInclude, kInclude, {}},
      {"", kTypeAndInclude, kInclude, {missing("cpp_type"), missing("include_path")}},
      {"",
       kBridge,
       {},
       {missing("cpp_type"), missing("bridge_abi_cpp"), missing("bridge_abi_rust")}},
      {"include_path include_path", kTypeAndInclude, kInclude, {missing("cpp_type")}},
      {"cpp_type cpp_type include_path cpp_type",
       kTypeAndInclude,
       kInclude,
       {duplicate("cpp_type", 2), duplicate("cpp_type", 3)}},
      {"foo cpp_type foo include_path",
       kTypeAndInclude,
       kInclude,
       {unexpected("foo", 1), unexpected("foo", 2)}},
      {"cpp_typ include_path",
       kTypeAndInclude,
       kInclude,
       {unexpected("cpp_typ"), missing("cpp_type")}},
      {"Cpp_Type include_path",
       kTypeAndInclude,
       kInclude,
       {unexpected("Cpp_Type"), missing("cpp_type")}},
      {"r#kind", kKind, {}, {unexpected("r#kind"), missing("kind")}},
      {"x cpp_type cpp_type y",
       kTypeAndInclude,
       kInclude,
       {unexpected("x"), duplicate("cpp_type", 2), unexpected("y"), missing("include_path")}},
      {"cpp_type include_path bridge_abi_cpp bridge_abi_rust include_path",
       kBridge,
       {},
       {unexpected("include_path", 1), unexpected("include_path", 2)}},
      // Repeatable only lifts the duplicate rule: it does not accept a key.
      {"b", kOnlyA, kOnlyB, {unexpected("b"), missing("a")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string source;
    std::size_t start = 0;
    // The added space ends the last word too, so the loop below needs no extra step after it.
    const std::string keys = c.keys + " ";
    for (std::size_t end; (end = keys.find(' ', start)) != std::string::npos; start = end + 1) {
      // Skips empty words, so an empty `keys` yields an empty source. Otherwise `a b` becomes `a =
      // "",b = "",`, whose trailing comma the grammar allows.
      if (end > start) source += keys.substr(start, end - start) + R"( = "",)";
    }
    const ModelStream arguments(source);
    const Result<KeyValueList> list = parse_arguments(arguments.stream(), KeyValueList::parse);
    ASSERT_TRUE(list.ok());
    const Optional<SpannedError> error = list.value().check_keys(c.accepted, c.repeatable);
    if (c.messages.empty()) {
      EXPECT_FALSE(error.has_value()) << error->messages()[0].text;
    } else {
      ASSERT_TRUE(error.has_value());
      expect_messages(*error, arguments, c.messages);
    }
  }
}

TEST(KeyValueList, RendersOneAttributePerPairInOrder) {
  // The key `b` appears twice because rendering neither merges nor sorts. The `\t` is an escape in
  // the parsed literal: it decodes to a tab and must be escaped again in the attribute.
  const ModelStream arguments(R"(b = "2", a = "x\ty", b = "")");
  const Result<KeyValueList> list = parse_arguments(arguments.stream(), KeyValueList::parse);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(to_source(list.value().to_doc_comments().tokens()),
            R"(# [doc = "SULNOR_ANNOTATE: b=2"] # [doc = "SULNOR_ANNOTATE: a=x\ty"] )"
            R"(# [doc = "SULNOR_ANNOTATE: b="])");
  EXPECT_TRUE(KeyValueList().to_doc_comments().is_empty());
}

TEST(KeyValueList, TenThousandPairsParseAndCheck) {
  const ModelStream arguments(testing::many_pairs(10000));
  const Result<KeyValueList> list = parse_arguments(arguments.stream(), KeyValueList::parse);
  ASSERT_TRUE(list.ok());
  // Ten thousand `include_path` pairs and the one `cpp_type` that `many_pairs` adds at the end.
  EXPECT_EQ(list.value().size(), 10001u);
  constexpr std::array<std::string_view, 2> kAccepted = {"cpp_type", "include_path"};
  constexpr std::array<std::string_view, 1> kRepeatable = {"include_path"};
  EXPECT_FALSE(list.value().check_keys(kAccepted, kRepeatable).has_value());
  constexpr std::array<std::string_view, 0> kNoRepeats = {};
  const Optional<SpannedError> duplicates = list.value().check_keys(kAccepted, kNoRepeats);
  ASSERT_TRUE(duplicates.has_value());
  // The first `include_path` is accepted and each later one is a duplicate: 10000 - 1 = 9999. The
  // single `cpp_type` adds nothing, and no key is missing.
  EXPECT_EQ(duplicates->messages().size(), 9999u);
}

}  // namespace
}  // namespace sulnor
