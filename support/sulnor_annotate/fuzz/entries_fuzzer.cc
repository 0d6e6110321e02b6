// Fuzzes the nine annotation entries on model-host token streams built from
// the fuzz bytes, directly and through the C ABI.
//
// The first byte picks the entry; the model host's lexer (tests/cpp/
// model_host.h), which gives some stream for any bytes, lexes the rest as
// argument source text. Every answer must keep these invariants: the item
// comes back last and unchanged; before it stand only annotation attributes
// or only compile-error invocations, at least one, each of its exact form
// (split_answer checks both); every message is one of the fixed texts or
// templates, its placeholder taken from the input; every span is the call
// site or one the arguments carried; the C ABI gives the same answer as the
// direct call, or refuses arguments whose texts are not UTF-8 (which the
// compiler never hands over, but the lexer makes from stray bytes).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "annotations/sulnor_annotate.h"
#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "invariant.h"
#include "model_host/answer_parts.h"
#include "model_host/model_stream.h"
#include "parsing/string_literal.h"
#include "tokens/optional.h"
#include "tokens/token_stream.h"
#include "tokens/utf8.h"

namespace sulnor {
namespace {

// ---------------------------------------------------------------------------
// What each entry may answer.

enum class Kind { kKeyValue, kName, kEnum, kMarker };

// `accepted` holds the argument keys an entry takes, and `repeatable` those of them that may occur
// more than once. Both stay empty for the name and marker entries, which take no keys.
struct EntryRules {
  std::string_view name;
  Kind kind;
  std::vector<std::string_view> accepted;
  std::vector<std::string_view> repeatable;
};

// The rows follow the order of kRegistry, because the fuzzer uses one index for both; a row out of
// place would judge an entry by another's rules. The table is static, so the reference that
// AnswerChecker keeps into it stays valid.
const std::array<EntryRules, 9>& entry_rules() {
  static const std::array<EntryRules, 9> rules = {{
      {"cpp_layout_equivalent", Kind::kKeyValue, {"cpp_type", "include_path"}, {"include_path"}},
      {"cpp_specialization", Kind::kKeyValue, {"cpp_type", "include_path"}, {"include_path"}},
      {"cpp_convertible",
       Kind::kKeyValue,
       {"cpp_type", "include_path", "cpp_to_rust_converter", "rust_to_cpp_converter"},
       {"include_path"}},
      {"cpp_bridge", Kind::kKeyValue, {"cpp_type", "bridge_abi_cpp", "bridge_abi_rust"}, {}},
      {"cpp_name", Kind::kName, {}, {}},
      {"cpp_enum", Kind::kEnum, {"kind"}, {}},
      {"must_bind", Kind::kMarker, {}, {}},
      {"cpp_thread_safe", Kind::kMarker, {}, {}},
      {"do_not_bind", Kind::kMarker, {}, {}},
  }};
  return rules;
}

// Looked up when a message calls a word a keyword. A word that the core reports as reserved but
// that is absent here fails the fuzzer, so the two lists have to change together. The order does
// not matter to the search.
constexpr std::array<std::string_view, 52> kReservedWords = {
    "_",        "abstract", "as",     "async",    "await", "become", "box",    "break",  "const",
    "continue", "crate",    "do",     "dyn",      "else",  "enum",   "extern", "false",  "final",
    "fn",       "for",      "if",     "impl",     "in",    "let",    "loop",   "macro",  "match",
    "mod",      "move",     "mut",    "override", "priv",  "pub",    "ref",    "return", "Self",
    "self",     "static",   "struct", "super",    "trait", "true",   "try",    "type",   "typeof",
    "unsafe",   "unsized",  "use",    "virtual",  "where", "while",  "yield",
};

constexpr std::string_view kPrefix = "SULNOR_ANNOTATE: ";

// A linear search, enough for lists of at most four keys.
bool contains(const std::vector<std::string_view>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The placeholder of `text` when it reads `head{}tail`.
std::optional<std::string_view> placeholder(std::string_view text, std::string_view head,
                                            std::string_view tail) {
  // The length test keeps head and tail from sharing characters. A text that is just "expected
  // identifier, found keyword `" starts with that head and also ends with the tail "`", but is one
  // character too short. An empty placeholder does pass.
  if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) {
    return std::nullopt;
  }
  // The result is a view into `text` and must not outlive it.
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

// Judges one answer by the rules of its entry and the arguments it was given. The constructor
// gathers the spans an error may carry; check() then sends the answer either to check_docs or,
// error by error, to check_message. The rules and the arguments are borrowed and must outlive the
// checker.
class AnswerChecker {
 public:
  AnswerChecker(const EntryRules& rules, TokenSlice arguments)
      : rules_(rules), arguments_(arguments) {
    // The call site is allowed whatever the arguments are, since errors about something absent
    // have no token to point at.
    spans_.insert(Span::call_site().index());
    for (const Token& token : arguments) {
      spans_.insert(token.span.index());
      // A group has spans for its two delimiters besides its own, and an error may carry any of
      // the three.
      if (token.kind == TokenKind::kGroup) {
        spans_.insert(token.span_open.index());
        spans_.insert(token.span_close.index());
      }
    }
  }

  // Checks what the answer's annotation part says.
  void check(const testing::AnswerParts& parts) {
    for (const auto& [text, span] : parts.errors) {
      require(spans_.contains(span.index()), "a span that neither the input nor the call site had");
    }
    // An answer holds errors or attributes but not both, so one branch covers it. With no errors,
    // an empty list of attributes still fails in check_docs.
    if (parts.errors.empty()) {
      check_docs(parts.docs);
    } else {
      for (const auto& [text, span] : parts.errors) check_message(text, span);
    }
  }

 private:
  // Splits the attributes into key and value, then compares them with what the kind of entry must
  // produce. Marker, enum and name entries have one fixed attribute; key-value entries go on to
  // the general key checks.
  void check_docs(const std::vector<std::string>& docs) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const std::string& doc : docs) {
      require(doc.starts_with(kPrefix), "an attribute without the prefix");
      const std::string_view rest = std::string_view(doc).substr(kPrefix.size());
      // Splits at the first `=`, so a value may contain more of them: `cpp_type=a=b` has the key
      // `cpp_type` and the value `a=b`. Position 0 would mean an empty key.
      const std::size_t equals = rest.find('=');
      require(equals != std::string_view::npos && equals > 0, "an attribute without a key");
      // The pairs are views into the strings of `docs`, which the caller keeps alive.
      pairs.emplace_back(rest.substr(0, equals), rest.substr(equals + 1));
    }
    switch (rules_.kind) {
      // A marker still writes the `=`, with nothing after it, as in `must_bind=`.
      case Kind::kMarker:
        require(pairs.size() == 1 && pairs[0].first == rules_.name && pairs[0].second.empty(),
                "a marker's attribute");
        return;
      // The attribute is keyed `cpp_enum`, while the argument key in `accepted` is `kind`; the
      // general key checks below would refuse it.
      case Kind::kEnum:
        require(pairs.size() == 1 && pairs[0].first == "cpp_enum" &&
                    (pairs[0].second == "enum" || pairs[0].second == "enum class"),
                "the enum-kind attribute");
        return;
      case Kind::kName:
        require(pairs.size() == 1 && pairs[0].first == "cpp_name", "the name attribute");
        require(pairs[0].second == first_literal_value(), "the name is not the literal's value");
        return;
      case Kind::kKeyValue:
        break;
    }
    // This entry adds a closing attribute with an empty value that matches no argument key. It is
    // taken off here because the loop below would report it as not accepted.
    if (rules_.name == "cpp_specialization") {
      require(!pairs.empty() && pairs.back() == std::pair<std::string_view, std::string_view>(
                                                    "specializes_cpp_type", ""),
              "the specialization attribute is not last");
      pairs.pop_back();
    }
    std::vector<std::string_view> keys;
    // A key counts as a repeat when an earlier attribute had it. Two `include_path` attributes
    // pass where that key is repeatable; two `cpp_type` attributes fail.
    for (const auto& pair : pairs) {
      require(contains(rules_.accepted, pair.first), "an attribute with a key not accepted");
      require(!contains(keys, pair.first) || contains(rules_.repeatable, pair.first),
              "a key that is not repeatable, twice");
      keys.push_back(pair.first);
    }
    // With the loop above, this makes the keys of the attributes exactly the accepted ones: none
    // foreign, none missing. A missing key has to lead to an error answer instead.
    for (std::string_view key : rules_.accepted) {
      require(contains(keys, key), "an accepted key missing from the attributes");
    }
  }

  // The decoded value of the first string literal in the arguments.
  std::string first_literal_value() const {
    for (const Token& token : arguments_) {
      if (Optional<StringLiteral> literal = StringLiteral::from_token(token)) {
        return literal->decoded_value();
      }
    }
    require(false, "a name without a literal");
    return {};
  }

  // Span and text must match on the same token, so a message that names one key while pointing at
  // another is caught.
  bool is_argument_ident(Span span, std::string_view text) const {
    return std::any_of(arguments_.begin(), arguments_.end(), [&](const Token& t) {
      return t.kind == TokenKind::kIdent && t.span == span && t.text == text;
    });
  }

  // Tries the fixed texts, then the marker's message, then the templates one by one. A form that
  // matches is checked for its entry kind, placeholder or span and returns; a text that matches
  // none reaches the failure at the end.
  void check_message(std::string_view text, Span span) const {
    static constexpr std::array<std::string_view, 7> kFixed = {
        "expected identifier",
        "unexpected end of input, expected identifier",
        "expected `=`",
        "expected `,`",
        "expected string literal",
        "unexpected end of input, expected string literal",
        "unexpected token",
    };
    if (std::find(kFixed.begin(), kFixed.end(), text) != kFixed.end()) {
      require(rules_.kind != Kind::kMarker, "a parse error from a marker");
      // At the end of the input there is no token left to blame, so the span must be the call
      // site.
      if (text.starts_with("unexpected end")) {
        require(span == Span::call_site(), "an end-of-input error away from the call site");
      }
      return;
    }
    // A marker has a single possible message, so it is settled before the templates. The size test
    // comes before front(), which needs a token to exist.
    if (rules_.kind == Kind::kMarker) {
      require(text == "The `" + std::string(rules_.name) +
                          "` annotation does not accept any arguments.",
              "a marker's message");
      require(arguments_.size() > 0 && span == arguments_.front().span,
              "a marker's error away from its first argument");
      return;
    }
    if (const auto word = placeholder(text, "expected identifier, found keyword `", "`")) {
      require(
          std::find(kReservedWords.begin(), kReservedWords.end(), *word) != kReservedWords.end(),
          "a keyword message about a word that is not reserved");
      return;
    }
    // The enum entry counts as key-value here because its argument is also written as a key with a
    // value, `kind = "enum"`.
    const bool key_value = rules_.kind == Kind::kKeyValue || rules_.kind == Kind::kEnum;
    if (const auto key = placeholder(text, "Unexpected key `", "` provided to `sulnor_annotate`")) {
      require(key_value && !contains(rules_.accepted, *key), "an accepted key reported unexpected");
      require(is_argument_ident(span, *key), "an unexpected key not at its identifier");
      return;
    }
    // A second `cpp_type` may be reported here, but not a second `include_path` where it is
    // repeatable, nor a key that is not accepted, which has its own message above.
    if (const auto key = placeholder(text, "Duplicate key `", "` provided to `sulnor_annotate`")) {
      require(key_value && contains(rules_.accepted, *key) && !contains(rules_.repeatable, *key),
              "a duplicate of a key that may repeat or is not accepted");
      require(is_argument_ident(span, *key), "a duplicate key not at its identifier");
      return;
    }
    // A key that was not given has no identifier in the arguments, hence the call site.
    if (const auto key =
            placeholder(text, "Expected key `", "` not provided to `sulnor_annotate`")) {
      require(key_value && contains(rules_.accepted, *key) && span == Span::call_site(),
              "a missing key that is not accepted, or away from the call site");
      return;
    }
    if (const auto value = placeholder(text, "Invalid `kind` value `",
                                       "` for `cpp_enum` annotation. Expected \"enum\" or \"enum "
                                       "class\".")) {
      require(rules_.kind == Kind::kEnum && *value != "enum" && *value != "enum class",
              "an invalid kind that is valid");
      // The message carries the decoded value, so the literal is decoded before comparing:
      // `"a\x62"` is reported as `ab`. The span must belong to that same literal.
      const bool at_its_literal =
          std::any_of(arguments_.begin(), arguments_.end(), [&](const Token& t) {
            const Optional<StringLiteral> literal = StringLiteral::from_token(t);
            return literal && t.span == span && literal->decoded_value() == *value;
          });
      require(at_its_literal, "an invalid kind not at its literal");
      return;
    }
    // Prints the message first, as the failure text does not contain it. A string_view need not
    // end in a null character, so the length is passed along.
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    require(false, "a message that is none of the fixed texts or templates");
  }

  const EntryRules& rules_;
  TokenSlice arguments_;
  // Span indexes from the arguments plus the call site, filled once by the constructor.
  std::set<std::uint32_t> spans_;
};

// ---------------------------------------------------------------------------
// The same call through the C ABI.

// Whether every identifier and literal text is UTF-8, as the compiler's texts
// always are; the lexer makes others from stray bytes.
bool texts_are_utf8(TokenSlice tokens) {
  return std::all_of(tokens.begin(), tokens.end(), [](const Token& t) {
    return (t.kind != TokenKind::kIdent && t.kind != TokenKind::kLiteral) || is_utf8(t.text);
  });
}

// Repeats the call through the C ABI and compares the result with `part`, the direct answer
// without its item. The answer belongs to the caller and is released on both ways out, after its
// last use.
void check_abi_answer(std::uint32_t entry, TokenSlice arguments, TokenSlice part) {
  const Records input = encode_records(arguments);
  const sulnor_tokens tokens = input.view();
  sulnor_answer* answer = nullptr;
  const std::uint32_t status = sulnor_annotate_expand(entry, &tokens, &answer);
  // A refusal also hands back an answer, which carries the message and must be freed. There are no
  // tokens to compare, so the check ends here.
  if (!texts_are_utf8(arguments)) {
    require(status == SULNOR_STATUS_INTERNAL_ERROR &&
                std::string_view(answer->message, answer->message_length) ==
                    "internal error: malformed argument records",
            "the C ABI took a text that is not UTF-8");
    sulnor_annotate_answer_free(answer);
    return;
  }
  require(status == SULNOR_STATUS_OK, "the C ABI failed where the direct call succeeded");
  const sulnor_tokens& out = answer->tokens;
  // The C ABI stands one item record in for the tokens of the item. If `part` has 12 tokens, 13
  // records are due and the one at index 12 is the item; the count is tested before that index is
  // read.
  require(
      out.record_count == part.size() + 1 && out.records[part.size()].kind == SULNOR_RECORD_ITEM,
      "the C ABI answer does not end with the item");
  const Records expected = encode_records(part);
  for (std::size_t i = 0; i < part.size(); ++i) {
    const sulnor_record& got = out.records[i];
    const sulnor_record& want = expected.records[i];
    // Text offsets are left out on purpose: they are positions in two separate buffers. The texts
    // themselves are compared next.
    require(got.kind == want.kind && got.span == want.span && got.span_open == want.span_open &&
                got.span_close == want.span_close && got.delimiter == want.delimiter &&
                got.group_size == want.group_size && got.ch == want.ch && got.joint == want.joint,
            "the C ABI answer differs from the direct one");
    require(std::string_view(out.text + got.text_offset, got.text_length) ==
                std::string_view(expected.text).substr(want.text_offset, want.text_length),
            "a text of the C ABI answer differs from the direct one");
  }
  sulnor_annotate_answer_free(answer);
}

// Spans apart from those of the arguments, which are numbered from 1.
const TokenStream& model_item() {
  // Lexed once and shared by the runs. With its spans starting at 1'000'000, an error that wrongly
  // points into the item fails the span check in AnswerChecker.
  static const TokenStream item = testing::lex(
      "pub struct Item<'a> { field: &'a [u8; 4], \xC2\xAB r#type \xC2\xBB }", 1'000'000);
  return item;
}

}  // namespace
}  // namespace sulnor

// Runs the chosen entry directly, takes the answer apart, checks it against the entry's rules and
// then holds the C ABI to the same result. The order matters: the later steps rely on split_answer
// having found the answer well formed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sulnor;
  // Without a first byte there is no entry to pick, and `size - 1` below would wrap around.
  if (size == 0) return 0;
  // Maps the byte onto the registry: with nine entries, 13 gives 4, which is `cpp_name`.
  const std::uint32_t entry = data[0] % kRegistry.size();
  const TokenStream arguments =
      testing::lex(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const TokenStream& item = model_item();

  // The entry consumes its arguments, while the checks below still need the originals.
  TokenStream copy = arguments;
  const TokenStream answer = kRegistry[entry](std::move(copy), item);
  const testing::AnswerParts parts = testing::split_answer(answer.tokens(), item.tokens());
  require(parts.fault.empty(), parts.fault.c_str());
  AnswerChecker(entry_rules()[entry], arguments.tokens()).check(parts);
  // Cuts the item's tokens off the end of the answer. With 20 tokens of which 14 are the item's,
  // the first 6 remain. The subtraction relies on the item standing last, as checked above.
  check_abi_answer(
      entry, arguments.tokens(),
      TokenSlice(answer.tokens().begin(), answer.tokens().size() - item.tokens().size()));
  return 0;
}
