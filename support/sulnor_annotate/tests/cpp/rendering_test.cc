// The token form of annotation attributes and of compile errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_host/token_source.h"
#include "rendering/doc_attribute.h"
#include "rendering/spanned_error.h"

namespace sulnor {
namespace {

// One token of an expected stream, as the compiler would see it.
struct Expected {
  TokenKind kind;
  std::string text;  // ident text, punct character, or string literal value
  // Compared only for punctuation; rows of other kinds give kAlone just to reach the fields after
  // it.
  Spacing spacing = Spacing::kAlone;
  Span span;
  Delimiter delimiter = Delimiter::kNone;
  // Counts the tokens inside the group, which follow the group's own token in the flat stream: 3
  // for `doc`, `=` and the text.
  std::uint32_t group_size = 0;
};

// Walks both lists by one index and needs no recursion, since a group is a single token with its
// contents after it. The sizes must match first, because the loop indexes `expected` by the
// stream's length. A failed size check leaves only this helper, and the calling test goes on.
void expect_tokens(const TokenStream& stream, const std::vector<Expected>& expected) {
  const TokenSlice tokens = stream.tokens();
  ASSERT_EQ(tokens.size(), expected.size()) << to_source(stream.tokens());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i) + " of " + to_source(stream.tokens()));
    const Token& token = tokens[i];
    const Expected& want = expected[i];
    EXPECT_EQ(token.kind, want.kind);
    EXPECT_EQ(token.span, want.span);
    switch (want.kind) {
      case TokenKind::kPunct:
        // Only the first byte of want.text is read, so a punctuation row needs a non-empty text
        // with an ASCII character.
        EXPECT_EQ(std::u32string(1, token.ch),
                  std::u32string(1, static_cast<char32_t>(want.text[0])));
        EXPECT_EQ(token.spacing, want.spacing);
        break;
      case TokenKind::kGroup:
        EXPECT_EQ(token.delimiter, want.delimiter);
        EXPECT_EQ(token.group_size, want.group_size);
        // Both delimiters are expected at the span of the whole group, so one span per row is
        // enough.
        EXPECT_EQ(token.span_open, want.span);
        EXPECT_EQ(token.span_close, want.span);
        break;
      case TokenKind::kLiteral:
        EXPECT_EQ(token.literal_form, LiteralForm::kStringValue);
        EXPECT_EQ(token.text, want.text);
        break;
      default:
        EXPECT_EQ(token.text, want.text);
    }
  }
}

// Five tokens but two trees: `#` and the bracket group. `text` is the complete string, prefix
// included and unescaped.
std::vector<Expected> attribute(const std::string& text) {
  const Span site = Span::call_site();
  return {
      {TokenKind::kPunct, "#", Spacing::kAlone, site},
      {TokenKind::kGroup, "", Spacing::kAlone, site, Delimiter::kBracket, 3},
      {TokenKind::kIdent, "doc", Spacing::kAlone, site},
      {TokenKind::kPunct, "=", Spacing::kAlone, site},
      {TokenKind::kLiteral, text, Spacing::kAlone, site},
  };
}

// The path and `!` stand at `span` but resolve as the library's own code, so
// `::core` means the core library in a crate of any edition.
std::vector<Expected> compile_error(Span span, const std::string& message) {
  const Span path = span.resolved_at_mixed_site();
  // Nine tokens form eight trees, as the message sits inside the braces. In each `::` the first
  // colon is joint, which ties it to the second.
  return {
      {TokenKind::kPunct, ":", Spacing::kJoint, path},
      {TokenKind::kPunct, ":", Spacing::kAlone, path},
      {TokenKind::kIdent, "core", Spacing::kAlone, path},
      {TokenKind::kPunct, ":", Spacing::kJoint, path},
      {TokenKind::kPunct, ":", Spacing::kAlone, path},
      {TokenKind::kIdent, "compile_error", Spacing::kAlone, path},
      {TokenKind::kPunct, "!", Spacing::kAlone, path},
      {TokenKind::kGroup, "", Spacing::kAlone, span, Delimiter::kBrace, 1},
      {TokenKind::kLiteral, message, Spacing::kAlone, span},
  };
}

TEST(AnnotationAttribute, IsAnOuterDocAttributeAtTheCallSite) {
  // An empty value still leaves the `=`, and a value's own `=`, quotes and newline go into the
  // token unchanged.
  const struct {
    std::string key, value, text;
  } cases[] = {
      {"must_bind", "", "SULNOR_ANNOTATE: must_bind="},
      {"cpp_type", "a=b", "SULNOR_ANNOTATE: cpp_type=a=b"},
      {"cpp_name", "q\"\\\n'", "SULNOR_ANNOTATE: cpp_name=q\"\\\n'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_tokens(key_value_to_doc_comment(c.key, c.value), attribute(c.text));
  }
}

// Escaping appears only when the token is written out: quote, backslash, newline and U+00A0 are
// escaped, while the apostrophe stays as it is.
TEST(AnnotationAttribute, WrittenFormEscapesTheText) {
  EXPECT_EQ(to_source(key_value_to_doc_comment("k", "a\"\\\n'\u00a0").tokens()),
            R"(# [doc = "SULNOR_ANNOTATE: k=a\"\\\n'\u{a0}"])");
}

TEST(SpannedError, RendersEightTreesPerMessageInMergeOrder) {
  SpannedError a = SpannedError::at(Span(3), "first");
  SpannedError b = SpannedError::at(Span(5), "second");
  // `b` already holds two messages when `a` takes it over, so the order must come out as first,
  // second, third.
  b.merge(SpannedError::at(Span(7), "third"));
  a.merge(std::move(b));

  std::vector<Expected> expected = compile_error(Span(3), "first");
  for (const auto& [span, text] : {std::pair{Span(5), "second"}, std::pair{Span(7), "third"}}) {
    const std::vector<Expected> next = compile_error(span, text);
    expected.insert(expected.end(), next.begin(), next.end());
  }
  const TokenStream rendered = a.render_compile_errors();
  expect_tokens(rendered, expected);
  // 24 trees: the flat stream holds 27 tokens, one literal inside each group.
  EXPECT_EQ(rendered.tokens().size(), 27u);
  // Rendering must not use up the messages: a second call gives the same text, and all three are
  // still there below.
  EXPECT_EQ(to_source(rendered.tokens()), to_source(a.render_compile_errors().tokens()));
  ASSERT_EQ(a.messages().size(), 3u);
  EXPECT_EQ(a.messages()[0].start, a.messages()[0].end);
}

TEST(SpannedError, PrintsAsAnAbsoluteCompileErrorInvocation) {
  // The joint colon is written without a space after it, the lone one with a space.
  EXPECT_EQ(to_source(SpannedError::at(Span(9), "m").render_compile_errors().tokens()),
            R"(:: core :: compile_error ! {"m"})");
}

}  // namespace
}  // namespace sulnor
