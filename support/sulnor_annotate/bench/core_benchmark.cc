// Micro-benchmarks of the C++ core on the model host (Google Benchmark).
//
// Each annotation on typical arguments through the C ABI, and string-literal
// decoding, key-value parsing and whole entries on growing inputs, whose
// complexity fit shows linear time. The growing inputs of the entries are the
// extreme-input tests' (tests/cpp/large_inputs.h), whose answers those tests
// check.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "annotations/key_value_list.h"
#include "annotations/sulnor_annotate.h"
#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "large_inputs.h"
#include "model_host/model_stream.h"
#include "parsing/parse_cursor.h"
#include "parsing/string_literal.h"
#include "tokens/token_stream.h"

namespace sulnor {
namespace {

// One expansion as the adapter makes it: records in, the answer out and
// released. Fails the benchmark when the core reports an internal error.
void expand_once(benchmark::State& state, std::uint32_t entry, const sulnor_tokens& tokens) {
  sulnor_answer* answer = nullptr;
  const std::uint32_t status = sulnor_annotate_expand(entry, &tokens, &answer);
  if (status != SULNOR_STATUS_OK) state.SkipWithError("the core reported an internal error");
  benchmark::DoNotOptimize(answer);
  sulnor_annotate_answer_free(answer);
}

// The registry positions and typical arguments of the nine annotations.
struct TypicalUse {
  std::uint32_t entry;
  const char* arguments;
};

constexpr TypicalUse kTypicalUses[] = {
    {0, R"(cpp_type = "::std::string", include_path = "<string>")"},
    {1, R"(cpp_type = "::std::vector<int>", include_path = "<vector>")"},
    {2, R"(cpp_type = "::std::string", include_path = "<string>",)"
        R"( cpp_to_rust_converter = "cpp_string_to_rust",)"
        R"( rust_to_cpp_converter = "rust_string_to_cpp")"},
    {3, R"(cpp_type = "::std::optional<int>", bridge_abi_cpp = "OptionalAbi",)"
        R"( bridge_abi_rust = "OptionalAbi")"},
    {4, R"("Create")"},
    {5, R"(kind = "enum class")"},
    {6, ""},
    {7, ""},
    {8, ""},
};

void BM_Expand(benchmark::State& state) {
  const TypicalUse& use = kTypicalUses[state.range(0)];
  const testing::ModelStream arguments(use.arguments);
  const Records records = encode_records(arguments.stream().tokens());
  const sulnor_tokens tokens = records.view();
  for (auto _ : state) expand_once(state, use.entry, tokens);
}
BENCHMARK(BM_Expand)->ArgNames({"entry"})->DenseRange(0, static_cast<int>(std::size(kTypicalUses)) -
                                                             1);

// A typical wrong use: an unexpected key, and so a missing one.
void BM_ExpandWithErrors(benchmark::State& state) {
  const testing::ModelStream arguments(R"(cpp_tipe = "::std::string", include_path = "<string>")");
  const Records records = encode_records(arguments.stream().tokens());
  const sulnor_tokens tokens = records.view();
  for (auto _ : state) expand_once(state, 0, tokens);
}
BENCHMARK(BM_ExpandWithErrors);

// A string literal of `size` bytes as written: text with an escape every
// 32 bytes and a non-ASCII character every 64.
std::string long_literal(std::size_t size) {
  std::string literal = "\"";
  while (literal.size() < size - 1) {
    literal += "abcdefghijklmnopqrstuvwxyz\\n\\\"";
    literal += (literal.size() / 32) % 2 == 0 ? "\xC3\xA9" : "\\t";
  }
  literal.resize(size - 1);
  // Cutting may split an escape or a character: end on plain text.
  while (!literal.empty() && static_cast<unsigned char>(literal.back()) >= 0x80) {
    literal.pop_back();
  }
  if (literal.back() == '\\') literal.pop_back();
  literal += '"';
  return literal;
}

void BM_DecodeStringLiteral(benchmark::State& state) {
  const std::string literal = long_literal(static_cast<std::size_t>(state.range(0)));
  if (!decode_string_literal(literal)) state.SkipWithError("the literal does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(decode_string_literal(literal));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * literal.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeStringLiteral)
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

// `cpp_type = "…"` followed by `pairs - 1` include paths, as source text.
std::string many_pairs(std::int64_t pairs) {
  std::string text = R"(cpp_type = "::bench::Type")";
  for (std::int64_t i = 1; i < pairs; ++i) {
    text += ", include_path = \"bench/header" + std::to_string(i) + ".h\"";
  }
  return text;
}

void BM_ParseKeyValueList(benchmark::State& state) {
  const testing::ModelStream arguments(many_pairs(state.range(0)));
  for (auto _ : state) {
    Result<KeyValueList> list = parse_arguments(arguments.stream(), KeyValueList::parse);
    if (!list.ok()) state.SkipWithError("the list does not parse");
    benchmark::DoNotOptimize(list);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseKeyValueList)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);

// The whole expansion of `cpp_layout_equivalent` with `pairs` pairs: decoding
// the records, parsing, checking the keys, rendering and encoding the answer.
void BM_ExpandManyPairs(benchmark::State& state) {
  const testing::ModelStream arguments(many_pairs(state.range(0)));
  const Records records = encode_records(arguments.stream().tokens());
  const sulnor_tokens tokens = records.view();
  for (auto _ : state) expand_once(state, 0, tokens);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExpandManyPairs)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);

// The whole expansion of `cpp_name` with a literal of growing size.
void BM_ExpandLongName(benchmark::State& state) {
  const std::string literal = long_literal(static_cast<std::size_t>(state.range(0)));
  const testing::ModelStream arguments(literal);
  const Records records = encode_records(arguments.stream().tokens());
  const sulnor_tokens tokens = records.view();
  for (auto _ : state) expand_once(state, 4, tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * literal.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExpandLongName)
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

// An entry called directly on `arguments`, as often as the state asks; the
// copies it consumes are made outside the timing.
void run_entry(benchmark::State& state, EntryFunction entry, const TokenStream& arguments) {
  const TokenStream item = testing::lex("pub struct S { field : i32 }");
  for (auto _ : state) {
    state.PauseTiming();
    TokenStream arguments_copy = arguments;
    TokenStream item_copy = item;
    state.ResumeTiming();
    benchmark::DoNotOptimize(entry(std::move(arguments_copy), std::move(item_copy)));
  }
  state.SetComplexityN(state.range(0));
}

// `cpp_name` with a value of growing size using every form of escape.
void BM_EntryNameLongValue(benchmark::State& state) {
  TokenStream arguments;
  arguments.push_literal(
      testing::long_value_and_literal(static_cast<std::size_t>(state.range(0))).second, Span(1));
  run_entry(state, cpp_name, arguments);
}
BENCHMARK(BM_EntryNameLongValue)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 1 << 20)
    ->Complexity(benchmark::oN);

// `cpp_specialization` with a growing number of include paths.
void BM_EntrySpecializationManyPairs(benchmark::State& state) {
  run_entry(
      state, cpp_specialization,
      testing::ModelStream(testing::many_pairs(static_cast<std::size_t>(state.range(0)))).stream());
}
BENCHMARK(BM_EntrySpecializationManyPairs)
    ->Arg(2'000)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Complexity(benchmark::oN);

// `cpp_layout_equivalent` with a growing number of duplicate keys, each one
// an error.
void BM_EntryLayoutDuplicateKeys(benchmark::State& state) {
  run_entry(state, cpp_layout_equivalent,
            testing::ModelStream(
                testing::many_pairs(static_cast<std::size_t>(state.range(0)), "cpp_type"))
                .stream());
}
BENCHMARK(BM_EntryLayoutDuplicateKeys)
    ->Arg(2'000)
    ->Arg(8'000)
    ->Arg(32'000)
    ->Complexity(benchmark::oN);

// `cpp_name` on a literal inside, and empty groups after it, a growing number
// of levels of invisible groups.
void BM_EntryNameInvisibleLevels(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  run_entry(state, cpp_name,
            testing::ModelStream(testing::nested(depth, R"("deep")") + testing::nested(depth, ""))
                .stream());
}
BENCHMARK(BM_EntryNameInvisibleLevels)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(160'000)
    ->Complexity(benchmark::oN);

// A marker through the C ABI on a token inside a growing number of levels of
// invisible groups: decoding the records, the error, encoding the answer.
void BM_ExpandInvisibleLevels(benchmark::State& state) {
  const testing::ModelStream arguments(
      testing::nested(static_cast<std::size_t>(state.range(0)), "leftover"));
  const Records records = encode_records(arguments.stream().tokens());
  const sulnor_tokens tokens = records.view();
  for (auto _ : state) expand_once(state, 7, tokens);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExpandInvisibleLevels)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(160'000)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace sulnor

BENCHMARK_MAIN();
