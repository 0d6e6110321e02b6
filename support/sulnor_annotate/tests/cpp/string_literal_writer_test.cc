// Tests of the written form of emitted string literals, case by case from the
// table of written forms that the comparison with rustc reads too.

#include "model_host/string_literal_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/utf8.h"

namespace sulnor {
namespace {

struct WrittenFormCase {
  std::string label;
  std::string value;  // UTF-8, or deliberately ill-formed bytes
  std::string written;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a quoted field in the table's notation (see its header), or
// nothing when the field is malformed. `*rest` is left after the field.
std::optional<std::string> quoted_value(std::string_view field, std::string_view* rest) {
  if (field.empty() || field[0] != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i < field.size();) {
    const char c = field[i];
    if (c == '"') {
      *rest = field.substr(i + 1);
      return value;
    }
    if (c != '\\') {
      value += c;
      ++i;
      continue;
    }
    if (i + 1 >= field.size()) return std::nullopt;
    const char e = field[i + 1];
    i += 2;
    if (e == '"' || e == '\\') {
      value += e;
    } else if (e == '0' || e == 't' || e == 'n' || e == 'r') {
      value += e == '0' ? '\0' : e == 't' ? '\t' : e == 'n' ? '\n' : '\r';
    } else if (e == 'x') {
      if (i + 2 > field.size() || hex_digit(field[i]) < 0 || hex_digit(field[i + 1]) < 0) {
        return std::nullopt;
      }
      value += static_cast<char>(hex_digit(field[i]) * 16 + hex_digit(field[i + 1]));
      i += 2;
    } else if (e == 'u' && i < field.size() && field[i] == '{') {
      char32_t code_point = 0;
      for (++i; i < field.size() && hex_digit(field[i]) >= 0; ++i) {
        code_point = code_point * 16 + static_cast<char32_t>(hex_digit(field[i]));
      }
      if (i >= field.size() || field[i] != '}' || !is_scalar_value(code_point)) {
        return std::nullopt;
      }
      append_utf8(value, code_point);
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The cases of tests/written_forms.txt; a malformed line fails the test.
std::vector<WrittenFormCase> read_cases() {
  const std::filesystem::path table =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "written_forms.txt";
  std::ifstream in(table, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << "cannot read " << table;
  std::vector<WrittenFormCase> cases;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    constexpr std::string_view kSeparator = " | ";
    const std::size_t label_end = line.find(kSeparator);
    std::string_view rest;
    const std::optional<std::string> value =
        label_end == std::string::npos
            ? std::nullopt
            : quoted_value(std::string_view(line).substr(label_end + kSeparator.size()), &rest);
    if (!value || !rest.starts_with(kSeparator)) {
      ADD_FAILURE() << table << ":" << number << ": not `label | \"value\" | written form`";
      continue;
    }
    cases.push_back(
        {line.substr(0, label_end), *value, std::string(rest.substr(kSeparator.size()))});
  }
  return cases;
}

TEST(StringLiteralWriterTest, WritesEachClassOfCharacterAsTheTableSays) {
  const std::vector<WrittenFormCase> cases = read_cases();
  ASSERT_FALSE(cases.empty());
  for (const WrittenFormCase& c : cases) {
    EXPECT_EQ(write_string_literal(c.value), c.written) << c.label;
  }
}

}  // namespace
}  // namespace sulnor
