// UTF-8 decoding and encoding: the floor under every text the core reads.

#include "tokens/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace sulnor {
namespace {

constexpr char32_t kRefused = kNotUtf8;

// One sequence each: the bytes and the scalar value they encode, or kRefused.
struct Case {
  std::string_view bytes;
  char32_t value;
};

constexpr Case kCases[] = {
    // The lowest and highest value of each length, and around the surrogates.
    {std::string_view("\x00", 1), U'\u0000'},
    {"\x7F", U'\u007F'},
    {"\xC2\x80", U'\u0080'},
    {"\xDF\xBF", U'\u07FF'},
    {"\xE0\xA0\x80", U'\u0800'},
    {"\xED\x9F\xBF", U'\uD7FF'},
    {"\xEE\x80\x80", U'\uE000'},
    {"\xEF\xBF\xBF", U'\uFFFF'},
    {"\xF0\x90\x80\x80", U'\U00010000'},
    {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
    // Overlong: a value written with more bytes than it needs.
    {"\xC0\x80", kRefused},
    {"\xC1\xBF", kRefused},
    {"\xE0\x80\x80", kRefused},
    {"\xE0\x9F\xBF", kRefused},
    {"\xF0\x80\x80\x80", kRefused},
    {"\xF0\x8F\xBF\xBF", kRefused},
    // Surrogates, and past the last code point.
    {"\xED\xA0\x80", kRefused},
    {"\xED\xBF\xBF", kRefused},
    {"\xF4\x90\x80\x80", kRefused},
    {"\xF5\x80\x80\x80", kRefused},
    {"\xFF", kRefused},
    // Truncated: cut off at the end, or a continuation byte missing.
    {"\xC2", kRefused},
    {"\xE0\xA0", kRefused},
    {"\xF0\x90\x80", kRefused},
    {"\xE0\xA0/", kRefused},
    {"\xF0\x90/\x80", kRefused},
    // A continuation byte without its lead.
    {"\x80", kRefused},
    {"\xBF", kRefused},
};

TEST(Utf8, DecodesEachSequenceOrRefusesIt) {
  // Each sequence after 1 to 16 ASCII bytes, so that it starts at every
  // offset of an eight-byte word that the ASCII fast path reads, once at the
  // end of the text and once before eight more ASCII bytes.
  for (const Case& c : kCases) {
    for (std::size_t before = 1; before <= 16; ++before) {
      for (const std::string_view after : {"", "abcdefgh"}) {
        const std::string text =
            std::string(before, 'a') + std::string(c.bytes) + std::string(after);
        SCOPED_TRACE(testing::PrintToString(text));
        std::size_t index = before;
        EXPECT_EQ(next_code_point(text, &index), c.value);
        EXPECT_EQ(index, before + (c.value != kRefused ? c.bytes.size() : 0));
        EXPECT_EQ(is_utf8(text), c.value != kRefused);
      }
    }
    if (c.value != kRefused) {
      std::string encoded;
      append_utf8(encoded, c.value);
      EXPECT_EQ(encoded, c.bytes);
    }
  }
}

TEST(Utf8, ReadsNothingAtTheEnd) {
  std::size_t index = 1;
  EXPECT_EQ(next_code_point("a", &index), kRefused);
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(is_utf8(""));
}

}  // namespace
}  // namespace sulnor
