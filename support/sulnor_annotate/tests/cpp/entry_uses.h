// Valid and wrong uses of every entry, shared by the unit tests.

#pragma once

#include <cstdint>

namespace sulnor::testing {

// An entry, by its registry position, and its arguments as source text.
struct EntryUse {
  std::uint32_t entry;
  const char* arguments;
};

// Valid and wrong uses of each of the nine entries, invisible groups among
// their arguments.
inline constexpr EntryUse kEntryUses[] = {
    {0, R"(cpp_type = "::std::string", include_path = "<string>")"},
    {0, R"(cpp_type = "::std::string", include_path = «"<string>"»)"},
    {0, R"(cpp_typ = "x", include_path = "<a>", include_path = "<b>")"},
    {1, R"(cpp_type = "std::vector<int>", include_path = «"<vector>"»)"},
    {1, R"(cpp_type = "T", include_path = "a", include_path = "b")"},
    {1, R"(cpp_type = "a" cpp_type = "b")"},
    {2, R"(cpp_type = "T", include_path = "t.h", cpp_to_rust_converter = "f",
           rust_to_cpp_converter = "g")"},
    {2, R"(cpp_type = "T", cpp_type = "U")"},
    {3, R"(cpp_type = "T", bridge_abi_cpp = "A", bridge_abi_rust = "B")"},
    {3, R"(type = "T")"},
    {3, R"(cpp_type = "T" , , )"},
    {4, R"("Create \u{e9}\t\"q\"")"},
    {4, R"("Create \u{1F600}")"},
    {4, R"(("x"))"},
    {4, "(x)"},
    {5, R"(kind = "enum class")"},
    {5, R"(kind = "union")"},
    {6, ""},
    {6, "(a) b"},
    {7, ""},
    {7, R"("x")"},
    {7, "x y"},
    {8, ""},
    {8, "«»"},
};

}  // namespace sulnor::testing
