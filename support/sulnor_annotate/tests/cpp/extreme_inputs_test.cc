// Extreme inputs through the entries and the C ABI: a mebibyte value, ten
// thousand pairs, ten and a hundred and sixty thousand levels of invisible
// groups (at the latter a recursion per level would overflow the stack),
// every Unicode scalar value beside keys and in values, and memory running out
// at every allocation. Each answer is checked in full. How the time grows with
// each kind of size is measured by the micro-benchmarks (bench/).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "annotations/sulnor_annotate.h"
#include "counted_allocations.h"
#include "entry_uses.h"
#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "large_inputs.h"
#include "model_host/answer_parts.h"
#include "model_host/model_stream.h"
#include "model_host/token_source.h"
#include "parsing/string_literal.h"
#include "tokens/optional.h"
#include "tokens/utf8.h"

namespace sulnor {
namespace {

using testing::long_value_and_literal;
using testing::many_pairs;
using testing::ModelStream;
using testing::nested;

const std::string kPrefix = "SULNOR_ANNOTATE: ";
const ModelStream& item() {
  static const ModelStream stream("pub struct S { field : i32 }");
  return stream;
}

// The annotation part of an answer, checked to be followed by the item.
testing::AnswerParts part_of(const TokenStream& answer) {
  testing::AnswerParts part = testing::split_answer(answer.tokens(), item().stream().tokens());
  EXPECT_EQ(part.fault, "");
  return part;
}

// The texts of the literals in an answer of the C ABI.
std::vector<std::string> abi_literals(std::uint32_t entry, const TokenStream& arguments) {
  const Records records = encode_records(arguments.tokens());
  const sulnor_tokens tokens = records.view();
  sulnor_answer* answer = nullptr;
  EXPECT_EQ(sulnor_annotate_expand(entry, &tokens, &answer), SULNOR_STATUS_OK);
  std::vector<std::string> literals;
  if (answer == nullptr) return literals;
  const sulnor_tokens& out = answer->tokens;
  EXPECT_TRUE(out.record_count > 0 && out.records[out.record_count - 1].kind == SULNOR_RECORD_ITEM)
      << "the item is not last";
  for (std::size_t i = 0; i < out.record_count; ++i) {
    if (out.records[i].kind == SULNOR_RECORD_LITERAL) {
      literals.emplace_back(out.text + out.records[i].text_offset, out.records[i].text_length);
    }
  }
  sulnor_annotate_answer_free(answer);
  return literals;
}

TEST(ExtremeInputs, MebibyteValue) {
  const auto [value, literal] = long_value_and_literal(1u << 20);
  TokenStream arguments;
  arguments.push_literal(literal, Span(1));

  const testing::AnswerParts named = part_of(cpp_name(arguments, item().copy()));
  ASSERT_EQ(named.docs.size(), 1u);
  EXPECT_TRUE(named.docs[0] == kPrefix + "cpp_name=" + value);
  EXPECT_TRUE(abi_literals(4, arguments) ==
              std::vector<std::string>{kPrefix + "cpp_name=" + value});

  // The same value in a message: the invalid kind is quoted whole.
  TokenStream kind;
  kind.push_ident("kind", Span(1));
  kind.push_punct('=', Spacing::kAlone, Span(2));
  kind.push_literal(literal, Span(3));
  const testing::AnswerParts invalid = part_of(cpp_enum(std::move(kind), item().copy()));
  ASSERT_EQ(invalid.errors.size(), 1u);
  EXPECT_TRUE(invalid.errors[0].first ==
              "Invalid `kind` value `" + value +
                  "` for `cpp_enum` annotation. Expected \"enum\" or \"enum class\".");
  EXPECT_EQ(invalid.errors[0].second, Span(3));
}

TEST(ExtremeInputs, TenThousandPairs) {
  constexpr std::size_t kPairs = 10'000;
  const ModelStream arguments(many_pairs(kPairs));
  const testing::AnswerParts part = part_of(cpp_specialization(arguments.copy(), item().copy()));
  ASSERT_EQ(part.docs.size(), kPairs + 2);
  for (std::size_t i = 0; i < kPairs; ++i) {
    ASSERT_EQ(part.docs[i], kPrefix + "include_path=<h" + std::to_string(i) + ">") << i;
  }
  EXPECT_EQ(part.docs[kPairs], kPrefix + "cpp_type=T");
  EXPECT_EQ(part.docs[kPairs + 1], kPrefix + "specializes_cpp_type=");
  EXPECT_EQ(abi_literals(1, arguments.stream()).size(), kPairs + 2);

  // Every pair wrong: one error per key, in order, then the missing keys.
  const ModelStream unexpected(many_pairs(kPairs, "cpp_typ"));
  std::vector<Span> key_spans;
  for (const Token& token : unexpected.stream().tokens()) {
    if (token.text == "cpp_typ") key_spans.push_back(token.span);
  }
  ASSERT_EQ(key_spans.size(), kPairs);
  const testing::AnswerParts errors = part_of(cpp_bridge(unexpected.copy(), item().copy()));
  ASSERT_EQ(errors.errors.size(), kPairs + 2);
  for (std::size_t i = 0; i < kPairs; ++i) {
    ASSERT_EQ(errors.errors[i].first, "Unexpected key `cpp_typ` provided to `sulnor_annotate`");
    ASSERT_EQ(errors.errors[i].second, key_spans[i]) << i;
  }
  EXPECT_EQ(errors.errors[kPairs].first,
            "Expected key `bridge_abi_cpp` not provided to `sulnor_annotate`");
  EXPECT_EQ(errors.errors[kPairs].second, Span::call_site());
}

TEST(ExtremeInputs, TenThousandLevelsOfInvisibleGroups) {
  constexpr std::size_t kDepth = 10'000;
  const std::string valid = R"(cpp_type = "T", include_path = "x")";
  const struct {
    EntryFunction entry;
    std::uint32_t position;
    std::string arguments;
    std::vector<std::string> docs;
    std::string message = {};
    testing::SpanRef at = {};
  } cases[] = {
      {cpp_name, 4, nested(kDepth, R"("deep")"), {kPrefix + "cpp_name=deep"}},
      {cpp_layout_equivalent,
       0,
       nested(kDepth, "cpp_type") + " = " + nested(kDepth, R"("T")") + nested(kDepth, ",") +
           R"(include_path = "x")",
       {kPrefix + "cpp_type=T", kPrefix + "include_path=x"}},
      // After the name, empty groups are no leftover; a token deep inside is.
      {cpp_name, 4, R"("x")" + nested(kDepth, "") + nested(kDepth, ""), {kPrefix + "cpp_name=x"}},
      {cpp_name,
       4,
       R"("x")" + nested(kDepth, "") + nested(kDepth, "leftover"),
       {},
       "unexpected token",
       testing::token("leftover")},
      // In a list they are still a token where a comma or a key would go.
      {cpp_layout_equivalent,
       0,
       valid + nested(kDepth, ""),
       {},
       "expected `,`",
       testing::open("\xC2\xAB")},
      {cpp_layout_equivalent,
       0,
       valid + "," + nested(kDepth, ""),
       {},
       "expected identifier",
       testing::open("\xC2\xAB")},
      {cpp_name,
       4,
       nested(kDepth, "") + nested(kDepth, "1"),
       {},
       "expected string literal",
       testing::open("\xC2\xAB", 1)},
      {must_bind,
       6,
       nested(kDepth, "x"),
       {},
       "The `must_bind` annotation does not accept any arguments.",
       testing::whole("\xC2\xAB")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        c.arguments.substr(c.arguments.size() - std::min<std::size_t>(40, c.arguments.size())));
    const ModelStream arguments(c.arguments);
    const testing::AnswerParts part = part_of(c.entry(arguments.copy(), item().copy()));
    EXPECT_EQ(part.docs, c.docs);
    if (c.message.empty()) {
      EXPECT_TRUE(part.errors.empty());
      EXPECT_EQ(abi_literals(c.position, arguments.stream()), c.docs);
    } else {
      ASSERT_EQ(part.errors.size(), 1u);
      EXPECT_EQ(part.errors[0].first, c.message);
      EXPECT_EQ(part.errors[0].second, arguments.span(c.at));
      EXPECT_EQ(abi_literals(c.position, arguments.stream()), std::vector<std::string>{c.message});
    }
  }

  // Sixteen times as deep, through the entry and the C ABI.
  const ModelStream deeper(nested(16 * kDepth, R"("deep")") + nested(16 * kDepth, ""));
  EXPECT_EQ(part_of(cpp_name(deeper.copy(), item().copy())).docs,
            std::vector<std::string>{kPrefix + "cpp_name=deep"});
  EXPECT_EQ(
      abi_literals(7, ModelStream(nested(16 * kDepth, "leftover")).stream()),
      std::vector<std::string>{"The `cpp_thread_safe` annotation does not accept any arguments."});
}

// Every Unicode scalar value, U+0000 to U+10FFFF without the surrogates, in
// one value: it covers every class of the written form (escaped, short
// escapes, copied) and every length of UTF-8.
TEST(ExtremeInputs, EveryScalarValueInAValue) {
  std::string value;
  std::string escaped = "\"";
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    append_utf8(value, c);
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%X}", static_cast<unsigned>(c));
    escaped += hex;
  }
  escaped += "\"";
  // As escapes in a plain literal, and as themselves in a raw literal (whose
  // closing quotation mark is the last one, so the inner `"#` is harmless).
  for (const std::string& literal : {escaped, "r#\"" + value + "\"#"}) {
    TokenStream arguments;
    arguments.push_literal(literal, Span(1));
    const TokenStream answer = cpp_name(arguments, item().copy());
    const Token& doc = answer.tokens()[4];
    ASSERT_EQ(doc.literal_form, LiteralForm::kStringValue);
    EXPECT_TRUE(doc.text == kPrefix + "cpp_name=" + value);
    // The written form the model prints decodes back to the same text.
    const Optional<DecodedString> written = decode_string_literal(literal_source(doc));
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->value == doc.text);
    EXPECT_TRUE(abi_literals(4, arguments) == std::vector<std::string>{doc.text});
  }
}

// Keys beside characters of every class: non-ASCII and look-alike keys are
// other keys, compared byte for byte and quoted whole in their message;
// punctuation outside ASCII is never `=` or `,`.
TEST(ExtremeInputs, UnicodeBesideKeys) {
  struct Piece {
    TokenKind kind;
    std::string text;  // ident or literal
    char32_t ch = 0;   // punct
  };
  const auto ident = [](std::string text) { return Piece{TokenKind::kIdent, std::move(text)}; };
  const auto punct = [](char32_t ch) { return Piece{TokenKind::kPunct, "", ch}; };
  const auto literal = [](std::string text) { return Piece{TokenKind::kLiteral, std::move(text)}; };
  const std::string kMissing = "Expected key `kind` not provided to `sulnor_annotate`";
  const auto unexpected = [](std::string key) {
    return "Unexpected key `" + key + "` provided to `sulnor_annotate`";
  };
  const struct {
    std::vector<Piece> arguments;                               // span of piece i: i + 1
    std::vector<std::pair<std::string, std::uint32_t>> errors;  // none: kind = enum
  } cases[] = {
      {{ident("kind"), punct('='), literal("\"enum\"")}, {}},
      {{ident("kind"), punct('='), literal("\"\\u{65}num\"")}, {}},
      {{ident("k\xC3\xAFnd"), punct('='), literal("\"enum\"")},  // Latin ï
       {{unexpected("k\xC3\xAFnd"), 1}, {kMissing, 0}}},
      {{ident("\xD0\xBA"
              "ind"),
        punct('='), literal("\"enum\"")},  // Cyrillic к
       {{unexpected("\xD0\xBA"
                    "ind"),
         1},
        {kMissing, 0}}},
      {{ident("\xE7\xA7\x8D"), punct('='), literal("\"enum\"")},  // CJK
       {{unexpected("\xE7\xA7\x8D"), 1}, {kMissing, 0}}},
      {{ident("kind\xE2\x80\x8B"), punct('='), literal("\"enum\"")},  // zero-width space
       {{unexpected("kind\xE2\x80\x8B"), 1}, {kMissing, 0}}},
      {{ident("kind\xCC\x81"), punct('='), literal("\"enum\"")},  // combining accent
       {{unexpected("kind\xCC\x81"), 1}, {kMissing, 0}}},
      {{ident("kind\xF3\xA0\x80\x81"), punct('='), literal("\"enum\"")},  // tag character
       {{unexpected("kind\xF3\xA0\x80\x81"), 1}, {kMissing, 0}}},
      {{ident("kind"), punct(0xFF1D), literal("\"enum\"")}, {{"expected `=`", 2}}},  // ＝
      {{ident("kind"), punct(0x00A0), punct('='), literal("\"enum\"")}, {{"expected `=`", 2}}},
      {{ident("kind"), punct(0x1F600), literal("\"enum\"")}, {{"expected `=`", 2}}},
      {{ident("kind"), punct('='), literal("\"enum\""), punct(0xFF0C)}, {{"expected `,`", 4}}},
      {{ident("kind"), punct('='), punct(0x201C), ident("enum"), punct(0x201D)},
       {{"expected string literal", 3}}},
      {{ident("kind"), punct('='),
        literal("\"\xE2\x80\x8B"
                "enum\"")},
       {{"Invalid `kind` value `\xE2\x80\x8B"
         "enum` for `cpp_enum` annotation. Expected "
         "\"enum\" or \"enum class\".",
         3}}},
  };
  for (const auto& c : cases) {
    TokenStream arguments;
    std::uint32_t span = 1;
    for (const Piece& piece : c.arguments) {
      if (piece.kind == TokenKind::kIdent) arguments.push_ident(piece.text, Span(span));
      if (piece.kind == TokenKind::kLiteral) arguments.push_literal(piece.text, Span(span));
      if (piece.kind == TokenKind::kPunct)
        arguments.push_punct(piece.ch, Spacing::kAlone, Span(span));
      ++span;
    }
    SCOPED_TRACE(to_source(arguments.tokens()));
    const testing::AnswerParts part = part_of(cpp_enum(arguments, item().copy()));
    if (c.errors.empty()) {
      EXPECT_EQ(part.docs, std::vector<std::string>{kPrefix + "cpp_enum=enum"});
      continue;
    }
    ASSERT_EQ(part.errors.size(), c.errors.size());
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(part.errors[i].first, c.errors[i].first);
      EXPECT_EQ(part.errors[i].second, Span(c.errors[i].second));
    }
    std::vector<std::string> messages;
    for (const auto& error : c.errors) messages.push_back(error.first);
    EXPECT_EQ(abi_literals(5, arguments), messages);
  }
}

// Memory running out at each allocation of an expansion in turn, once or
// for good: the status says so, nothing throws, a successful answer is the
// full answer, and once the answer is freed every block the expansion
// allocated is freed too (the expansion that fails nowhere among them).
TEST(ExtremeInputs, OutOfMemoryAtEveryAllocation) {
  if (!SULNOR_REPLACES_OPERATOR_NEW) GTEST_SKIP() << "operator new cannot be replaced here";
  int failed_runs = 0;
  int reported_runs = 0;
  for (const testing::EntryUse& c : testing::kEntryUses) {
    SCOPED_TRACE(c.arguments);
    const ModelStream arguments(c.arguments);
    const Records records = encode_records(arguments.stream().tokens());
    const std::vector<std::string> expected = abi_literals(c.entry, arguments.stream());
    for (const bool for_good : {false, true}) {
      for (long k = 0;; ++k) {
        const sulnor_tokens tokens = records.view();
        sulnor_answer* answer = nullptr;
        const long live_before = testing::live_blocks();
        testing::keep_failing = for_good;
        testing::failures_injected = 0;
        testing::allocations_before_failure = k;
        const std::uint32_t status = sulnor_annotate_expand(c.entry, &tokens, &answer);
        const bool failure_hit = testing::failures_injected > 0;
        testing::allocations_before_failure = -1;
        testing::keep_failing = false;

        if (status == SULNOR_STATUS_OK) {
          std::vector<std::string> literals;
          for (std::size_t i = 0; i < answer->tokens.record_count; ++i) {
            const sulnor_record& r = answer->tokens.records[i];
            if (r.kind == SULNOR_RECORD_LITERAL) {
              literals.emplace_back(answer->tokens.text + r.text_offset, r.text_length);
            }
          }
          EXPECT_EQ(literals, expected) << k;
        } else if (status == SULNOR_STATUS_INTERNAL_ERROR) {
          ++reported_runs;
          EXPECT_EQ(std::string(answer->message, answer->message_length),
                    "internal error: out of memory")
              << k;
          EXPECT_EQ(answer->tokens.record_count, 0u) << k;
        } else {
          ++failed_runs;
          EXPECT_EQ(status, SULNOR_STATUS_FAILED) << k;
          EXPECT_EQ(answer, nullptr) << k;
        }
        sulnor_annotate_answer_free(answer);
        EXPECT_EQ(testing::live_blocks(), live_before) << "blocks left allocated, " << k;
        if (!failure_hit) {
          EXPECT_EQ(status, SULNOR_STATUS_OK) << "no allocation failed, " << k;
          break;
        }
        EXPECT_NE(status, SULNOR_STATUS_OK) << "a failed allocation went unreported, " << k;
      }
    }
  }
  std::printf("[ faults ] %d expansions with a failed allocation: %d reported it, %d failed\n",
              reported_runs + failed_runs, reported_runs, failed_runs);
  // Failing once leaves room to report the failure; failing for good does not.
  EXPECT_GT(reported_runs, 0);
  EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace sulnor
