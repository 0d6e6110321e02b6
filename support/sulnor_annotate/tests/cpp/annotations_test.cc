// The nine entries on the model host: what each emits, and the item last.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annotations/sulnor_annotate.h"
#include "model_host/answer_parts.h"
#include "model_host/model_stream.h"

namespace sulnor {
namespace {

using testing::AnswerParts;
using testing::call_site;
using testing::ModelStream;
using testing::SpanRef;
using testing::token;
using testing::whole;

// Runs each annotation entry on token streams made from source text and compares what it answers
// with expected attribute texts or errors. The tests list rows of Case and hand each to check,
// which makes fresh argument and item streams, calls the entry and splits its answer. Rows share
// no state, so their order is free. An expected error names a place in the arguments, which check
// turns into a span.
constexpr std::string_view kItem = "pub struct S { field : i32 }";

// A row fills either `docs` or `errors`. Places stay symbolic here because span numbers exist only
// once check has built the argument stream.
struct Case {
  EntryFunction entry;
  std::string arguments;
  std::vector<std::string> docs;                             // on success
  std::vector<std::pair<std::string, SpanRef>> errors = {};  // on failure
};

void check(const Case& c) {
  // Failures are reported from inside this shared function, so the trace tells which row failed.
  SCOPED_TRACE(c.arguments);
  const ModelStream arguments(c.arguments);
  const ModelStream item(kItem);
  // The entry consumes its streams, so it gets copies and the originals remain for comparison. The
  // answer is a temporary: its slice is valid only within this statement.
  const AnswerParts answer = testing::split_answer(c.entry(arguments.copy(), item.copy()).tokens(),
                                                   item.stream().tokens());
  // Attributes or compile errors, then the item unchanged, in every outcome.
  EXPECT_EQ(answer.fault, "");
  // Order counts, and a failing row, with `docs` empty, also demands that no attribute accompanies
  // the errors.
  EXPECT_EQ(answer.docs, c.docs);
  // Must stop here on a mismatch, since the loop indexes both lists.
  ASSERT_EQ(answer.errors.size(), c.errors.size());
  for (std::size_t i = 0; i < c.errors.size(); ++i) {
    EXPECT_EQ(answer.errors[i].first, c.errors[i].first);
    EXPECT_EQ(answer.errors[i].second, arguments.span(c.errors[i].second));
  }
}

const std::string kPrefix = "SULNOR_ANNOTATE: ";

TEST(Annotations, Markers) {
  const struct {
    EntryFunction entry;
    std::string name;
  } markers[] = {
      {must_bind, "must_bind"}, {cpp_thread_safe, "cpp_thread_safe"}, {do_not_bind, "do_not_bind"}};
  for (const auto& m : markers) {
    const std::string message = "The `" + m.name + "` annotation does not accept any arguments.";
    check({m.entry, "", {kPrefix + m.name + "="}});
    check({m.entry, "x", {}, {{message, token("x")}}});
    // Three tokens give one error, placed at the first.
    check({m.entry, R"("a", "b")", {}, {{message, token(R"("a")")}}});
    check({m.entry, "(a b) c", {}, {{message, whole("(")}}});
    // An undelimited group counts as an argument even when empty. The bytes C2 AB are `«` in
    // UTF-8.
    check({m.entry, "«»", {}, {{message, whole("\xC2\xAB")}}});
  }
}

TEST(Annotations, NameAnnotation) {
  const std::string kExpected = "expected string literal";
  check({cpp_name, R"("Create")", {kPrefix + "cpp_name=Create"}});
  // Escapes in the source are decoded: the expected text holds a real tab and bare quotes.
  check({cpp_name, R"("a\tb = \"c\"")", {kPrefix + "cpp_name=a\tb = \"c\""}});
  check({cpp_name, R"("")", {kPrefix + "cpp_name="}});
  check({cpp_name, "", {}, {{"unexpected end of input, " + kExpected, call_site()}}});
  check({cpp_name, "Create", {}, {{kExpected, token("Create")}}});
  check({cpp_name, R"("a",)", {}, {{"unexpected token", token(",")}}});
}

TEST(Annotations, KeyValueAnnotations) {
  const std::string type = R"(cpp_type = "::std::string")";
  const std::string include = R"(include_path = "<string>")";
  const std::string both = type + ", " + include;
  const std::vector<std::string> both_docs = {kPrefix + "cpp_type=::std::string",
                                              kPrefix + "include_path=<string>"};
  check({cpp_layout_equivalent, both, both_docs});
  // Attributes follow the order of the arguments.
  check({cpp_layout_equivalent,
         include + ", " + type,
         {kPrefix + "include_path=<string>", kPrefix + "cpp_type=::std::string"}});
  // A repeated key is emitted again, not merged or refused.
  check({cpp_specialization,
         both + ", " + include,
         {both_docs[0], both_docs[1], both_docs[1], kPrefix + "specializes_cpp_type="}});
  // Both key errors come from one call, and the valid `include_path` yields no attribute.
  check({cpp_specialization,
         R"(cpp_typ = "x", )" + include,
         {},
         {{"Unexpected key `cpp_typ` provided to `sulnor_annotate`", token("cpp_typ")},
          {"Expected key `cpp_type` not provided to `sulnor_annotate`", call_site()}}});
  check({cpp_convertible,
         both + R"(, cpp_to_rust_converter = "f", rust_to_cpp_converter = "g")",
         {both_docs[0], both_docs[1], kPrefix + "cpp_to_rust_converter=f",
          kPrefix + "rust_to_cpp_converter=g"}});
  check({cpp_bridge,
         R"(cpp_type = "T", bridge_abi_cpp = "A", bridge_abi_rust = "B")",
         {kPrefix + "cpp_type=T", kPrefix + "bridge_abi_cpp=A", kPrefix + "bridge_abi_rust=B"}});
  check({cpp_bridge, "cpp_type", {}, {{"expected `=`", call_site()}}});
}

TEST(Annotations, EnumKind) {
  const auto invalid = [](const std::string& value) {
    return "Invalid `kind` value `" + value +
           "` for `cpp_enum` annotation. Expected \"enum\" or \"enum class\".";
  };
  check({cpp_enum, R"(kind = "enum")", {kPrefix + "cpp_enum=enum"}});
  // `\x20` decodes to a space, so the value matches.
  check({cpp_enum, R"(kind = "enum\x20class")", {kPrefix + "cpp_enum=enum class"}});
  check({cpp_enum,
         R"(kind = "enum  class")",
         {},
         {{invalid("enum  class"), token(R"("enum  class")")}}});
  check({cpp_enum, R"(kind = "")", {}, {{invalid(""), token(R"("")")}}});
  // The value `x` is invalid too, but only the unexpected key is reported.
  check({cpp_enum,
         R"(kind = "x", other = "enum")",
         {},
         {{"Unexpected key `other` provided to `sulnor_annotate`", token("other")}}});
}

}  // namespace
}  // namespace sulnor
