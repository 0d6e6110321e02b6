// Every entry run on many threads at once, directly and through the C ABI:
// each answer must equal the one a single thread gets. Run under
// ThreadSanitizer (the `tsan` preset) it also proves the core shares no
// mutable state between invocations.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "annotations/sulnor_annotate.h"
#include "entry_uses.h"
#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "model_host/model_stream.h"

namespace sulnor {
namespace {

using testing::ModelStream;

// Every field of every token, so that two answers compare equal only when
// they are the same answer.
std::string fingerprint(TokenSlice tokens) {
  std::string out;
  for (const Token& t : tokens) {
    out += std::to_string(static_cast<int>(t.kind)) + ' ' + std::to_string(t.span.index()) + ' ' +
           std::to_string(t.span_open.index()) + ' ' + std::to_string(t.span_close.index()) + ' ' +
           std::to_string(static_cast<int>(t.delimiter)) + ' ' +
           std::to_string(static_cast<int>(t.spacing)) + ' ' +
           std::to_string(static_cast<int>(t.literal_form)) + ' ' +
           std::to_string(static_cast<std::uint32_t>(t.ch)) + ' ' + std::to_string(t.group_size) +
           ' ' + t.text + '\n';
  }
  return out;
}

// The answer of the C ABI as text: status, then every record with its text.
std::string expand_through_abi(std::uint32_t entry, const Records& arguments) {
  const sulnor_tokens tokens = arguments.view();
  sulnor_answer* answer = nullptr;
  const std::uint32_t status = sulnor_annotate_expand(entry, &tokens, &answer);
  std::string out = std::to_string(status) + '\n';
  if (answer != nullptr) {
    for (std::size_t i = 0; i < answer->tokens.record_count; ++i) {
      const sulnor_record& r = answer->tokens.records[i];
      out += std::to_string(r.kind) + ' ' + std::to_string(r.span) + ' ' + std::to_string(r.ch) +
             ' ' + std::string(answer->tokens.text + r.text_offset, r.text_length) + '\n';
    }
    sulnor_annotate_answer_free(answer);
  }
  return out;
}

struct Case {
  std::uint32_t entry;
  ModelStream arguments;
  Records records;
  std::string direct;  // what one thread gets
  std::string abi;
};

TEST(Concurrency, EveryEntryOnManyThreadsAnswersAsOnOne) {
  const ModelStream item("pub struct S { field : [u8; 4] }");
  std::vector<Case> cases;
  for (const testing::EntryUse& source : testing::kEntryUses) {
    ModelStream arguments(source.arguments);
    Records records = encode_records(arguments.stream().tokens());
    std::string direct =
        fingerprint(kRegistry[source.entry](arguments.copy(), item.copy()).tokens());
    std::string abi = expand_through_abi(source.entry, records);
    cases.push_back({source.entry, std::move(arguments), std::move(records), std::move(direct),
                     std::move(abi)});
  }

  constexpr int kThreads = 16;
  constexpr int kRounds = 100;
  std::latch start(kThreads);
  std::atomic<int> calls = 0;
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the cases from its own offset, so that different
        // entries overlap in time.
        for (std::size_t k = 0; k < cases.size(); ++k) {
          const Case& c = cases[(k + static_cast<std::size_t>(t)) % cases.size()];
          const TokenStream answer = kRegistry[c.entry](c.arguments.copy(), item.copy());
          if (fingerprint(answer.tokens()) != c.direct) ++mismatches;
          if (expand_through_abi(c.entry, c.records) != c.abi) ++mismatches;
          calls += 2;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(calls, 2 * kThreads * kRounds * static_cast<int>(cases.size()));
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sulnor
