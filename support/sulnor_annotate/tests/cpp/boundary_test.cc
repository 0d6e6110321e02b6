// The core's side of the C ABI: records in and out, every exception caught.

#include "host/boundary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/sulnor_abi.h"
#include "model_host/token_source.h"
#include "tokens/optional.h"

namespace sulnor {
namespace {

// Owns an answer for the length of a test.
struct AnswerHolder {
  sulnor_answer* answer = nullptr;
  ~AnswerHolder() { sulnor_annotate_answer_free(answer); }
};

std::string_view message_of(const sulnor_answer* answer) {
  return {answer->message, answer->message_length};
}

// Records for `a ( b « = » ) "lit"` with spans 1.. in order.
struct Input {
  std::string text = "abc\"lit\"";
  std::vector<sulnor_record> records = {
      {.kind = SULNOR_RECORD_IDENT, .span = 1, .text_offset = 0, .text_length = 1},
      {.kind = SULNOR_RECORD_GROUP,
       .span = 2,
       .span_open = 3,
       .span_close = 4,
       .delimiter = SULNOR_DELIMITER_PARENTHESIS,
       .group_size = 3},
      {.kind = SULNOR_RECORD_IDENT, .span = 5, .text_offset = 1, .text_length = 1},
      {.kind = SULNOR_RECORD_GROUP,
       .span = 6,
       .span_open = 7,
       .span_close = 8,
       .delimiter = SULNOR_DELIMITER_NONE,
       .group_size = 1},
      {.kind = SULNOR_RECORD_PUNCT, .span = 9, .ch = '=', .joint = 1},
      {.kind = SULNOR_RECORD_LITERAL, .span = 10, .text_offset = 3, .text_length = 5},
  };
  sulnor_tokens tokens() const {
    return {records.data(), records.size(), text.data(), text.size()};
  }
};

TEST(Boundary, DecodesNestedRecordsIntoTheFlatStream) {
  const Input input;
  const Optional<TokenStream> stream = decode_records(input.tokens());
  ASSERT_TRUE(stream);
  EXPECT_EQ(to_source(stream->tokens()), R"(a (b =) "lit")");
  const TokenSlice tokens = stream->tokens();
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[1].span_open, Span(3));
  EXPECT_EQ(tokens[3].delimiter, Delimiter::kNone);
  EXPECT_EQ(tokens[4].spacing, Spacing::kJoint);
  EXPECT_EQ(tokens[5].literal_form, LiteralForm::kSource);
}

// Each delimiter's code decodes to that delimiter, and encodes back to it.
TEST(Boundary, DecodesAndEncodesEachDelimiter) {
  const struct {
    std::uint32_t code;
    Delimiter delimiter;
  } cases[] = {
      {SULNOR_DELIMITER_PARENTHESIS, Delimiter::kParenthesis},
      {SULNOR_DELIMITER_BRACE, Delimiter::kBrace},
      {SULNOR_DELIMITER_BRACKET, Delimiter::kBracket},
      {SULNOR_DELIMITER_NONE, Delimiter::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const sulnor_record group{.kind = SULNOR_RECORD_GROUP, .delimiter = c.code};
    const Optional<TokenStream> stream = decode_records({&group, 1, nullptr, 0});
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->tokens()[0].delimiter, c.delimiter);
    EXPECT_EQ(encode_records(stream->tokens()).records[0].delimiter, c.code);
  }
}

TEST(Boundary, RejectsMalformedRecords) {
  const auto with = [](auto change) {
    Input input;
    change(input);
    return decode_records(input.tokens()).has_value();
  };
  EXPECT_TRUE(with([](Input&) {}));
  // A two-byte character in the literal, four bytes as before: `"ét"`.
  EXPECT_TRUE(with([](Input& i) { i.text.replace(4, 2, "\xC3\xA9"); }));
  EXPECT_FALSE(with([](Input& i) { i.records[1].group_size = 5; }));   // past the end
  EXPECT_FALSE(with([](Input& i) { i.records[3].group_size = 2; }));   // past its parent
  EXPECT_FALSE(with([](Input& i) { i.records[5].text_length = 6; }));  // past the text
  // Nothing to read, but from one byte past the text.
  EXPECT_FALSE(with([](Input& i) {
    i.records[5].text_offset = i.text.size() + 1;
    i.records[5].text_length = 0;
  }));
  EXPECT_FALSE(with([](Input& i) { i.text[0] = '\xFF'; }));  // an identifier not UTF-8
  // A literal holding the overlong two-byte form of `/`.
  EXPECT_FALSE(with([](Input& i) { i.text.replace(4, 2, "\xC0\xAF"); }));
  EXPECT_FALSE(with([](Input& i) { i.records[0].kind = SULNOR_RECORD_ITEM; }));
  EXPECT_FALSE(with([](Input& i) { i.records[1].delimiter = 9; }));
  EXPECT_FALSE(with([](Input& i) { i.records[4].ch = 0xD800; }));
  EXPECT_FALSE(with([](Input& i) { i.records[4].ch = 0x110000; }));
  // A count or a length with no buffer behind it.
  const auto with_tokens = [](auto change) {
    const Input input;
    sulnor_tokens tokens = input.tokens();
    change(tokens);
    return decode_records(tokens).has_value();
  };
  EXPECT_FALSE(with_tokens([](sulnor_tokens& t) { t.records = nullptr; }));
  EXPECT_FALSE(with_tokens([](sulnor_tokens& t) { t.text = nullptr; }));
}

TEST(Boundary, AnswersWithTheAnnotationThenTheItem) {
  const sulnor_tokens no_arguments{};
  AnswerHolder holder;
  ASSERT_EQ(sulnor_annotate_expand(6 /* must_bind */, &no_arguments, &holder.answer),
            SULNOR_STATUS_OK);
  const sulnor_tokens& out = holder.answer->tokens;
  ASSERT_EQ(out.record_count, 6u);
  const std::vector<std::uint32_t> kinds = {SULNOR_RECORD_PUNCT,   SULNOR_RECORD_GROUP,
                                            SULNOR_RECORD_IDENT,   SULNOR_RECORD_PUNCT,
                                            SULNOR_RECORD_LITERAL, SULNOR_RECORD_ITEM};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(out.records[i].kind, kinds[i]) << i;
  const sulnor_record& literal = out.records[4];
  // A literal crosses as its value; the adapter makes it with Literal::string.
  EXPECT_EQ(std::string_view(out.text + literal.text_offset, literal.text_length),
            "SULNOR_ANNOTATE: must_bind=");
  EXPECT_EQ(out.records[1].group_size, 3u);
}

TEST(Boundary, ErrorsPointAtTheSpansTheArgumentsCarried) {
  const Input input;
  const sulnor_tokens tokens = input.tokens();
  AnswerHolder holder;
  ASSERT_EQ(sulnor_annotate_expand(8 /* do_not_bind */, &tokens, &holder.answer), SULNOR_STATUS_OK);
  const sulnor_tokens& out = holder.answer->tokens;
  ASSERT_EQ(out.record_count, 10u);  // eight trees, the literal, the item
  // The path and `!` resolve as the library's own code; the braces and the
  // message stay as the argument was.
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(out.records[i].span, 1u | SULNOR_SPAN_MIXED_SITE) << i;
  for (std::size_t i = 7; i < 9; ++i) EXPECT_EQ(out.records[i].span, 1u) << i;
  EXPECT_EQ(out.records[9].kind, SULNOR_RECORD_ITEM);
}

TokenStream throws_logic_error(TokenStream, TokenStream) {
  throw std::logic_error("internal error: entered unreachable code");
}
TokenStream throws_bad_alloc(TokenStream, TokenStream) { throw std::bad_alloc(); }
TokenStream throws_length_error(TokenStream, TokenStream) {
  std::vector<Token> tokens;
  tokens.reserve(tokens.max_size() + 1);
  return TokenStream();
}
TokenStream throws_an_int(TokenStream, TokenStream) { throw 42; }
// The adapter makes string literals only from values; a literal in source
// form would ask it to lex.
TokenStream answers_with_a_source_literal(TokenStream, TokenStream item) {
  TokenStream out;
  out.push_literal("\"x\"", Span::call_site());
  out.extend(std::move(item));
  return out;
}

TEST(Boundary, NoExceptionCrossesIt) {
  const struct {
    const char* name;
    EntryFunction entry;
    std::uint32_t status;
    std::string_view message;  // with SULNOR_STATUS_INTERNAL_ERROR
  } cases[] = {
      {"the core's internal error", throws_logic_error, SULNOR_STATUS_INTERNAL_ERROR,
       "internal error: entered unreachable code"},
      // Allocation failures speak as the core, not in the standard library's
      // words.
      {"memory running out", throws_bad_alloc, SULNOR_STATUS_INTERNAL_ERROR,
       "internal error: out of memory"},
      {"a size past the container's maximum", throws_length_error, SULNOR_STATUS_INTERNAL_ERROR,
       "internal error: a size past what can be allocated"},
      {"an answer the adapter could not build", answers_with_a_source_literal,
       SULNOR_STATUS_INTERNAL_ERROR, "internal error: a literal in source form in the answer"},
      {"a non-standard exception", throws_an_int, SULNOR_STATUS_FAILED, ""},
  };
  const sulnor_tokens no_arguments{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHolder holder;
    EXPECT_EQ(run_entry(c.entry, &no_arguments, &holder.answer), c.status);
    if (c.status == SULNOR_STATUS_FAILED) {
      EXPECT_EQ(holder.answer, nullptr);
      continue;
    }
    ASSERT_NE(holder.answer, nullptr);
    EXPECT_EQ(message_of(holder.answer), c.message);
    EXPECT_EQ(holder.answer->tokens.record_count, 0u);
  }
}

TEST(Boundary, ReportsBadCallsAsInternalErrorsWithAMessage) {
  Input past_its_group;
  past_its_group.records[1].group_size = 99;
  Input not_utf8;
  not_utf8.text[1] = '\x80';  // the identifier `b`
  const sulnor_tokens malformed = past_its_group.tokens();
  const sulnor_tokens ill_encoded = not_utf8.tokens();
  const sulnor_tokens no_arguments{};
  // More records than a vector can hold: refused before any is read.
  sulnor_tokens too_many = past_its_group.tokens();
  too_many.record_count = SIZE_MAX;
  const struct {
    const char* name;
    std::uint32_t entry;
    const sulnor_tokens* arguments;
    std::string_view message;
  } cases[] = {
      {"a group past its parent", 6, &malformed, "internal error: malformed argument records"},
      {"an identifier not UTF-8", 8, &ill_encoded, "internal error: malformed argument records"},
      {"no arguments", 6, nullptr, "internal error: no argument records"},
      {"a record count of SIZE_MAX", 0, &too_many,
       "internal error: a size past what can be allocated"},
      {"no such entry", 9, &no_arguments,
       "internal error: no annotation at this registry position"},
  };
  for (const auto& c : cases) {
    AnswerHolder holder;
    EXPECT_EQ(sulnor_annotate_expand(c.entry, c.arguments, &holder.answer),
              SULNOR_STATUS_INTERNAL_ERROR)
        << c.name;
    ASSERT_NE(holder.answer, nullptr) << c.name;
    EXPECT_EQ(message_of(holder.answer), c.message) << c.name;
  }
  // With nowhere to put an answer, the status alone says it.
  EXPECT_EQ(sulnor_annotate_expand(6, &no_arguments, nullptr), SULNOR_STATUS_INTERNAL_ERROR);
}

}  // namespace
}  // namespace sulnor
