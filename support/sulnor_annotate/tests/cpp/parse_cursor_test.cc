// The token reads and the driver: values, messages and spans.

#include "parsing/parse_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_host/model_stream.h"
#include "tokens/vector.h"

namespace sulnor {
namespace {

using testing::call_site;
using testing::ModelStream;
using testing::open;
using testing::SpanRef;
using testing::token;
using testing::whole;

// Runs the reads named by `rule` (i: identifier, s: string literal, any other
// character: that punctuation) through parse_arguments, and gives what was
// read, space-separated (identifier text, punctuation, decoded string).
Result<std::string> run(const TokenStream& arguments, std::string_view rule) {
  return parse_arguments(arguments, [rule](ParseCursor& cursor) -> Result<std::string> {
    std::string read;
    for (const char step : rule) {
      if (!read.empty()) read += ' ';
      if (step == 'i') {
        Result<const Token*> ident = cursor.parse_ident();
        if (!ident.ok()) return std::move(ident.error());
        read += ident.value()->text;
      } else if (step == 's') {
        Result<StringLiteral> literal = cursor.parse_string_literal();
        if (!literal.ok()) return std::move(literal.error());
        read += literal.value().decoded_value();
      } else {
        Result<Span> punct = cursor.parse_punct(static_cast<char32_t>(step));
        if (!punct.ok()) return std::move(punct.error());
        read += step;
      }
    }
    return read;
  });
}

struct Case {
  std::string source;
  std::string rule;
  std::string value;    // what the reads give, when they succeed
  std::string message;  // the one message, when they fail
  SpanRef at = call_site();
};

// Each case's reads give its value, or fail with its one message at its span
// (start and end alike).
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " with rule " + c.rule);
    const ModelStream arguments(c.source);
    const Result<std::string> result = run(arguments.stream(), c.rule);
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().messages()[0].text;
      EXPECT_EQ(result.value(), c.value);
      continue;
    }
    ASSERT_FALSE(result.ok()) << result.value();
    const Vector<SpannedMessage>& messages = result.error().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, c.message);
    EXPECT_EQ(messages[0].start, arguments.span(c.at));
    EXPECT_EQ(messages[0].end, arguments.span(c.at));
  }
}

TEST(ParseCursor, ReadsAndTheEndCheck) {
  const std::vector<Case> cases = {
      // End of input: the scope's span; only punctuation has no prefix.
      {"", "s", "", "unexpected end of input, expected string literal"},
      {"", "i", "", "unexpected end of input, expected identifier"},
      {"", "=", "", "expected `=`"},
      // A wrong token: its own span, a group's opening delimiter.
      {R"(a "x")", "i=", "", "expected `=`", token(R"("x")")},
      {R"(a : "x")", "i=", "", "expected `=`", token(":")},
      {"(a)", "=", "", "expected `=`", open("(")},
      {R"("x")", "i", "", "expected identifier", token(R"("x")")},
      {R"(("x"))", "s", "", "expected string literal", open("(")},
      {"true", "s", "", "expected string literal", token("true")},
      {"-1", "s", "", "expected string literal", token("-")},
      {R"(b"x")", "s", "", "expected string literal", token(R"(b"x")")},
      {R"(c"x")", "s", "", "expected string literal", token(R"(c"x")")},
      {"'x'", "s", "", "expected string literal", token("'x'")},
      {"1", "s", "", "expected string literal", token("1")},
      {R"("\q")", "s", "", "expected string literal", token(R"("\q")")},
      // Spacing is ignored: `==` gives `=` twice.
      {R"(a == "x")", "i==s", "a = = x"},
      {R"(a == "x")", "i=s", "", "expected string literal", token("=", 2)},
      // Reserved words, raw identifiers.
      {"type", "i", "", "expected identifier, found keyword `type`", token("type")},
      {"Self", "i", "", "expected identifier, found keyword `Self`", token("Self")},
      {"_", "i", "", "expected identifier, found keyword `_`", token("_")},
      // The longest reserved words.
      {"override", "i", "", "expected identifier, found keyword `override`", token("override")},
      {"r#type", "i", "r#type"},
      {"typed", "i", "typed"},
      // The apostrophe is never punctuation.
      {"'", "'", "", "expected `'`", token("'")},
      {"a «'»", "i=", "", "expected `=`", open("\xC2\xAB")},
      {"a «:»", "i=", "", "expected `=`", token(":")},
      // Leftovers: the whole token, a delimited group as a whole.
      {R"("a" "b")", "s", "", "unexpected token", token(R"("b")")},
      {R"("a", "b")", "s", "", "unexpected token", token(",")},
      {R"("a" ("b"))", "s", "", "unexpected token", whole("(")},
      {R"("x"suffix)", "s", "x"},
      {R"(r#"a"b"#)", "s", R"(a"b)"},
  };
  check(cases);
}

TEST(ParseCursor, LooksThroughInvisibleGroups) {
  const std::vector<Case> cases = {
      {R"(«"x"»)", "s", "x"},
      {R"(««a»» = «"v"»)", "i=s", "a = v"},
      {R"(«a =» "v")", "i=s", "a = v"},
      {R"(«» «a» «« »» = "v")", "i=s", "a = v"},
      // Empty invisible groups left over are not leftovers.
      {R"("x" «» ««»»)", "s", "x"},
      {"«»", "", ""},
      // Reads pass over empty ones...
      {R"(«» "x")", "s", "x"},
      // ...but at_end counts them, so a read with nothing after them fails
      // at the group.
      {"«»", "i", "", "expected identifier", open("\xC2\xAB")},
      {"«»", "s", "", "expected string literal", open("\xC2\xAB")},
      // A wrong token inside: the group's opening delimiter.
      {"«type»", "i", "", "expected identifier, found keyword `type`", open("\xC2\xAB")},
      {"«(a)»", "i", "", "expected identifier", open("\xC2\xAB")},
      {"«1»", "s", "", "expected string literal", open("\xC2\xAB")},
      // The first token inside a later invisible group is the leftover.
      {R"("x" «« b »»)", "s", "", "unexpected token", token("b")},
      {R"("x" «» «(b)»)", "s", "", "unexpected token", whole("(")},
  };
  check(cases);
}

TEST(ParseCursor, AtEndCountsUnreadInvisibleGroups) {
  const ModelStream empty_group("«»");
  EXPECT_FALSE(ParseCursor(empty_group.stream().tokens()).at_end());
  const ModelStream nothing("");
  EXPECT_TRUE(ParseCursor(nothing.stream().tokens()).at_end());
}

TEST(ParseCursor, DeepInvisibleNestingNeedsNoRecursion) {
  constexpr int kDepth = 10000;
  std::string source;
  for (int i = 0; i < kDepth; ++i) source += "\xC2\xAB";
  source += R"("deep")";
  for (int i = 0; i < kDepth; ++i) source += "\xC2\xBB";
  const ModelStream arguments(source);
  const Result<std::string> result = run(arguments.stream(), "s");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), "deep");
}

}  // namespace
}  // namespace sulnor
