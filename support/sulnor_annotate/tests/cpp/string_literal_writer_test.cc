// Tests of the written form of emitted string literals.

#include "rendering/string_literal_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sulnor {
namespace {

struct WrittenFormCase {
  const char* label;
  std::string_view value;  // UTF-8, or deliberately ill-formed bytes
  std::string_view written;
};

// One case per class of character, with the neighbours that show where a class
// ends, so that each row fails on its own when its class is misjudged.
constexpr WrittenFormCase kCases[] = {
    {"empty", "", R"("")"},
    {"quotation mark", "\"", R"("\"")"},
    {"backslash", "\\", R"("\\")"},
    {"NUL", std::string_view("\0", 1), R"("\0")"},
    {"tab", "\t", R"("\t")"},
    {"line feed", "\n", R"("\n")"},
    {"carriage return", "\r", R"("\r")"},
    {"apostrophe", "'", R"("'")"},
    {"printable ASCII, space included", " a=b~!#", R"(" a=b~!#")"},
    {"mixed escapes keep their order", "k=\"v\\\"\nx", R"("k=\"v\\\"\nx")"},
    {"halfwidth voiced sound mark", "\uff9e", "\"\uff9e\""},
    {"halfwidth semi-voiced sound mark", "\uff9f", "\"\uff9f\""},
    {"halfwidth katakana after a base", "\uff76\uff9e", "\"\uff76\uff9e\""},
    {"C0 control, one hex digit", "\x01", R"("\u{1}")"},
    {"C0 control escape", "\x1b", R"("\u{1b}")"},
    {"C0 control, last", "\x1f", R"("\u{1f}")"},
    {"DEL", "\x7f", R"("\u{7f}")"},
    {"C1 control next line", "\u0085", R"("\u{85}")"},
    {"C1 control, last", "\u009f", R"("\u{9f}")"},
    {"private use, BMP first", "\ue000", R"("\u{e000}")"},
    {"private use, BMP last", "\uf8ff", R"("\u{f8ff}")"},
    {"after BMP private use", "\uf900", "\"\uf900\""},
    {"private use, plane 15", "\U000f0000", R"("\u{f0000}")"},
    {"private use, plane 15 last", "\U000ffffd", R"("\u{ffffd}")"},
    {"private use, plane 16", "\U00100000", R"("\u{100000}")"},
    {"private use, plane 16 last", "\U0010fffd", R"("\u{10fffd}")"},
    {"no-break space", "\u00a0", R"("\u{a0}")"},
    {"after no-break space", "\u00a1", "\"\u00a1\""},
    {"line separator", "\u2028", R"("\u{2028}")"},
    {"ideographic space", "\u3000", R"("\u{3000}")"},
    {"combining acute accent alone", "\u0301", R"("\u{301}")"},
    {"combining acute accent after a base", "e\u0301", R"("e\u{301}")"},
    {"zero-width space", "\u200b", R"("\u{200b}")"},
    {"variation selector 16", "\ufe0f", R"("\u{fe0f}")"},
    {"default-ignorable letter", "\u115f", R"("\u{115f}")"},
    {"language tag", "\U000e0001", R"("\u{e0001}")"},
    {"soft hyphen", "\u00ad", R"("\u{ad}")"},
    {"after soft hyphen", "\u00ae", "\"\u00ae\""},
    {"Arabic letter mark", "\u061c", R"("\u{61c}")"},
    {"format character outside the BMP", "\U000110bd", R"("\u{110bd}")"},
    {"unassigned", "\u0378", R"("\u{378}")"},
    {"noncharacter", "\ufdd0", R"("\u{fdd0}")"},
    {"noncharacter, BMP last", "\uffff", R"("\u{ffff}")"},
    {"unassigned in these tables", "\u2ffc", R"("\u{2ffc}")"},
    {"CJK extension H", "\U00031350\U000323af", "\"\U00031350\U000323af\""},
    {"unassigned below U+3FFFE", "\U0003fffd", R"("\u{3fffd}")"},
    {"U+3FFFE", "\U0003fffe", R"("\u{3fffe}")"},
    {"plane 4", "\U00040000", R"("\u{40000}")"},
    {"variation selector 17", "\U000e0100", R"("\u{e0100}")"},
    {"last code point", "\U0010ffff", R"("\u{10ffff}")"},
    {"accented letter", "\u00e9", "\"\u00e9\""},
    {"CJK", "\u65e5\u672c", "\"\u65e5\u672c\""},
    {"emoji", "\U0001f600", "\"\U0001f600\""},
    {"lone continuation byte", "\x80", R"("\u{fffd}")"},
    {"byte that never starts a sequence", "a\xffz", R"("a\u{fffd}z")"},
    {"truncated two-byte sequence at the end", "a\xc3", R"("a\u{fffd}")"},
    {"truncated three-byte sequence before ASCII", "\xe2\x82x", R"("\u{fffd}x")"},
    {"truncated four-byte sequence", "\xf0\x9f\x98!", R"("\u{fffd}!")"},
    {"overlong two-byte form", "\xc0\xaf", R"("\u{fffd}\u{fffd}")"},
    {"overlong three-byte form", "\xe0\x80\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
    {"encoded surrogate", "\xed\xa0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\u{fffd}\u{fffd}\u{fffd}\u{fffd}")"},
    {"well-formed text around a bad byte", "\u00e9\x80\u00e9", "\"\u00e9\\u{fffd}\u00e9\""},
};

TEST(StringLiteralWriterTest, WritesEachClassOfCharacterAsTheTableSays) {
  for (const WrittenFormCase& c : kCases) {
    EXPECT_EQ(write_string_literal(c.value), c.written) << c.label;
  }
}

}  // namespace
}  // namespace sulnor
