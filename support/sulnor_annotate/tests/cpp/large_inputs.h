// Inputs of any size, shared by the extreme-input tests, which check the
// answers at one size, and the micro-benchmarks, which time them as the size
// grows.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace sulnor::testing {

// A value of at least `size` bytes mixing every kind of character a string
// literal can hold, and a plain literal that decodes to it using every form
// of escape.
inline std::pair<std::string, std::string> long_value_and_literal(std::size_t size) {
  const std::pair<std::string_view, std::string_view> pieces[] = {
      {"plain ascii ", "plain ascii "},
      {"\"'\\", R"(\"\'\\)"},
      {"\n\r\t", R"(\n\r\t)"},
      {std::string_view("\0", 1), R"(\0)"},
      {"A\x7F", R"(\x41\x7f)"},
      {"\n", "\r\n"},
      {"", "\\\n    \t"},
      {"\xC3\xA9\xF0\x9F\x98\x80", R"(\u{e9}\u{1_F600})"},
      {"\xC2\xA0\xCC\x81\xE2\x80\x8B\xEE\x80\x80", "\xC2\xA0\xCC\x81\xE2\x80\x8B\xEE\x80\x80"},
      {"\xE4\xB8\xAD\xF4\x8F\xBF\xBF", "\xE4\xB8\xAD\\u{10FFFF}"},
  };
  std::string value;
  std::string literal = "\"";
  while (value.size() < size) {
    for (const auto& [piece, source] : pieces) {
      value += piece;
      literal += source;
    }
  }
  literal += "\"";
  return {std::move(value), std::move(literal)};
}

// `count` pairs `key = "<hN>"`, then `cpp_type = "T"`, as source text.
inline std::string many_pairs(std::size_t count, std::string_view key = "include_path") {
  std::string source;
  for (std::size_t i = 0; i < count; ++i) {
    source += std::string(key) + " = \"<h" + std::to_string(i) + ">\", ";
  }
  return source + R"(cpp_type = "T")";
}

// `text` inside `depth` invisible groups, as source text.
inline std::string nested(std::size_t depth, std::string_view text) {
  std::string source;
  for (std::size_t i = 0; i < depth; ++i) source += "\xC2\xAB";
  source += text;
  for (std::size_t i = 0; i < depth; ++i) source += "\xC2\xBB";
  return source;
}

}  // namespace sulnor::testing
