// Tests of string-literal decoding and of accepting tokens as string literals.

#include "parsing/string_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tokens/optional.h"
#include "tokens/token_stream.h"

namespace sulnor {
namespace {

using std::string_literals::operator""s;

// One literal as written in the source and what it decodes to; no value
// means the text is not a string literal.
struct DecodeCase {
  std::string text;
  std::optional<std::string> value;
  std::string suffix;
};

DecodeCase accepts(std::string text, std::string value, std::string suffix = "") {
  return {std::move(text), std::move(value), std::move(suffix)};
}

DecodeCase rejects(std::string text) { return {std::move(text), std::nullopt, ""}; }

TEST(DecodeStringLiteralTest, DecodesOrRejectsEachForm) {
  const std::vector<DecodeCase> cases = {
      // Plain strings and suffixes.
      accepts(R"("abc")", "abc"),
      accepts(R"("abc"suffix)", "abc", "suffix"),
      accepts(R"("")", ""),
      accepts("\"h\xC3\xA9 \xF0\x9F\x98\x80\"", "h\xC3\xA9 \xF0\x9F\x98\x80"),
      rejects(R"("abc)"),
      rejects(R"(")"),
      rejects(R"("abc\")"),
      // Simple escapes.
      accepts(R"("\n\r\t\\\'\"")", "\n\r\t\\'\""),
      accepts(R"("a\0b")", "a\0b"s),
      rejects(R"("\q")"),
      rejects(R"("\a")"),
      // \x: two hex digits in either case, at most 0x7F.
      accepts(R"("\x7F")", "\x7F"),
      accepts(R"("\x7f")", "\x7F"),
      accepts(R"("\x41\x00")", "A\0"s),
      rejects(R"("\x80")"),
      rejects(R"("\xFF")"),
      rejects(R"("\x4")"),
      rejects(R"("\x4g")"),
      rejects(R"("\x)"),
      // \u{...}: one to six digits, underscores after the first, scalars only.
      accepts(R"("\u{41}")", "A"),
      accepts(R"("\u{1_F600}")", "\xF0\x9F\x98\x80"),
      accepts(R"("\u{1F600_}")", "\xF0\x9F\x98\x80"),
      accepts(R"("\u{e9}")", "\xC3\xA9"),
      accepts(R"("\u{00_00_41}")", "A"),
      accepts(R"("\u{1_0_F_F_F_F}")", "\xF4\x8F\xBF\xBF"),
      accepts(R"("\u{D7FF}\u{E000}")", "\xED\x9F\xBF\xEE\x80\x80"),
      rejects(R"("\u{D800}")"),
      rejects(R"("\u{DFFF}")"),
      rejects(R"("\u{110000}")"),
      rejects(R"("\u{}")"),
      rejects(R"("\u{_1}")"),
      rejects(R"("\u{0000041}")"),
      rejects(R"("\u{41")"),
      rejects(R"("\u41")"),
      rejects(R"("\u{4g}")"),
      rejects(R"("\u{)"),
      // Line continuations drop the backslash and all following whitespace.
      accepts("\"a\\\n    b\"", "ab"),
      accepts("\"a\\\n  b  c\"", "ab  c"),
      accepts("\"a\\\n\t \r\n\n  b\"", "ab"),
      accepts("\"a\\\r\n    b\"", "ab"),
      accepts("\"a\\\n\"", "a"),
      // Line endings: CRLF becomes LF, a lone CR is rejected.
      accepts("\"a\r\nb\"", "a\nb"),
      accepts("\"a\nb\"", "a\nb"),
      rejects("\"a\rb\""),
      rejects("\"a\r\""),
      // Raw strings: no escapes, the closing quote is the last one.
      accepts(R"(r"x")", "x"),
      accepts(R"(r"")", ""),
      accepts(R"--(r#"a"b"#)--", "a\"b"),
      accepts(R"--(r##"a"#b"##)--", "a\"#b"),
      accepts(R"--(r#"x"#suffix)--", "x", "suffix"),
      accepts(R"(r"a\n\u{41}")", R"(a\n\u{41})"),
      accepts("r\"a\r\nb\rc\"", "a\r\nb\rc"),
      rejects(R"--(r#"x")--"),
      rejects(R"--(r##"a"#)--"),
      rejects(R"--(r#x"...")--"),
      rejects(R"--(r#")--"),
      rejects(R"(r")"),
      rejects("r"),
      rejects("r#"),
      // Not UTF-8, anywhere in the text.
      rejects("\"a\xFF\""),
      rejects("\"\xC3\""),
      rejects("r\"\xED\xA0\x80\""),
      rejects("\"a\"\xFF"),
      // Other literals.
      rejects(R"(b"x")"),
      rejects(R"(br"x")"),
      rejects(R"--(br#"x"#)--"),
      rejects(R"(c"x")"),
      rejects(R"(cr"x")"),
      rejects("'x'"),
      rejects("b'x'"),
      rejects("1"),
      rejects("1.5f32"),
      rejects(""),
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Optional<DecodedString> decoded = decode_string_literal(c.text);
    ASSERT_EQ(decoded.has_value(), c.value.has_value());
    if (!decoded) continue;
    EXPECT_EQ(decoded->value, *c.value);
    EXPECT_EQ(decoded->suffix, c.suffix);
  }
}

TEST(DecodeStringLiteralTest, SuffixViewsIntoTheText) {
  const std::string text = R"--(r#"x"#tail)--";
  const Optional<DecodedString> decoded = decode_string_literal(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->suffix.data(), text.data() + text.size() - 4);
}

// Whether `text` decodes to `value`, compared without printing megabytes of
// text on a mismatch.
testing::AssertionResult decodes_to(const std::string& text, const std::string& value) {
  const Optional<DecodedString> decoded = decode_string_literal(text);
  if (!decoded) return testing::AssertionFailure() << "rejected";
  if (decoded->value != value) {
    return testing::AssertionFailure()
           << "value of " << decoded->value.size() << " bytes, expected " << value.size();
  }
  return testing::AssertionSuccess();
}

// Long inputs that a decoder rescanning the text would take quadratic time
// over; each must decode to the expected value.
TEST(DecodeStringLiteralTest, DecodesLongLiterals) {
  std::string plain = "\"";
  std::string plain_value;
  while (plain.size() < (1u << 20)) {
    plain += "ab\\n\\u{1_F600}\\\n   x\r\n";
    plain_value += "ab\n\xF0\x9F\x98\x80x\n";
  }
  EXPECT_TRUE(decodes_to(plain + "\"", plain_value));

  EXPECT_TRUE(decodes_to("\"\\u{1" + std::string(1u << 20, '_') + "}\"", "\x01"));

  // 100k hashes around 100k inner quotes, each followed by a hash.
  const std::string hashes(100'000, '#');
  std::string inner;
  for (int i = 0; i < 100'000; ++i) inner += "\"#";
  EXPECT_TRUE(decodes_to("r" + hashes + "\"" + inner + "\"" + hashes, inner));
  EXPECT_FALSE(decode_string_literal("r" + hashes + "\"" + inner + "\"" + hashes.substr(1)));
}

TEST(StringLiteralTest, AcceptsOnlyLiteralsThatDecode) {
  TokenStream stream;
  stream.push_ident(R"("abc")", Span(1));
  stream.push_literal(R"(b"abc")", Span(2));
  stream.push_literal(R"("\x80")", Span(3));
  stream.push_punct('"', Spacing::kAlone, Span(4));
  for (const Token& token : stream.tokens()) {
    SCOPED_TRACE(token.span.index());
    EXPECT_FALSE(StringLiteral::from_token(token).has_value());
  }
}

TEST(StringLiteralTest, DecodesItsSourceAndOutlivesItsToken) {
  Optional<StringLiteral> raw;
  Optional<StringLiteral> plain;
  {
    TokenStream stream;
    stream.push_literal(R"--(r#"a"b"#)--", Span(5));
    stream.push_literal(R"("tab\there"s)", Span(6));
    raw = StringLiteral::from_token(stream.tokens()[0]);
    plain = StringLiteral::from_token(stream.tokens()[1]);
  }
  ASSERT_TRUE(raw.has_value());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(raw->span(), Span(5));
  EXPECT_EQ(raw->decoded_value(), "a\"b");
  EXPECT_EQ(plain->span(), Span(6));
  EXPECT_EQ(plain->decoded_value(), "tab\there");
}

// A literal made from a value is written out as a string literal, which
// decodes back to that value.
TEST(StringLiteralTest, DecodesLiteralsMadeFromValues) {
  const std::string value = "q\"b\\n\nr\r\t\0 \xC3\xA9\xF0\x9F\x98\x80 {}#"s;
  TokenStream stream;
  stream.push_string_literal(value, Span(8));
  Optional<StringLiteral> literal = StringLiteral::from_token(stream.tokens()[0]);
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(literal->span(), Span(8));
  EXPECT_EQ(literal->decoded_value(), value);
}

}  // namespace
}  // namespace sulnor
