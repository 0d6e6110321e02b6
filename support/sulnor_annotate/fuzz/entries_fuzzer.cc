// Fuzzes the nine annotation entries on model-host token streams built from
// the fuzz bytes, directly and through the C ABI.
//
// The first byte picks the entry; the rest is lexed as argument source text:
// identifiers (raw ones, keywords and non-ASCII ones included), punctuation
// (any code point), literals of every kind (strings with escapes and
// suffixes, raw strings, byte and C strings, characters, numbers), groups of
// every delimiter with « » for an invisible group, nested to any depth.
// Unbalanced delimiters and unterminated literals are still lexed into some
// stream, so every input is a run. Every answer must keep these invariants:
// the item comes back last and unchanged; before it stand only annotation
// attributes or only compile-error invocations, at least one; every message
// is one of the fixed texts or templates, its placeholder taken from the
// input; every span is the call site or one the arguments carried; the C ABI
// gives the same answer as the direct call.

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

#include "host/boundary.h"
#include "host/sulnor_abi.h"
#include "tokens/token_stream.h"
#include "invariant.h"
#include "parsing/string_literal.h"
#include "annotations/sulnor_annotate.h"

namespace sulnor {
namespace {

// ---------------------------------------------------------------------------
// Lexing the fuzz bytes into a model-host stream.

bool is_ascii_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ascii_ident_continue(char c) { return is_ascii_ident_start(c) || (c >= '0' && c <= '9'); }

// The code point at `s[i]` and its length; a byte that does not start
// well-formed UTF-8 stands for the Latin-1 character of that value.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t length = b0 < 0x80           ? 1
                             : (b0 >> 5) == 0x6  ? 2
                             : (b0 >> 4) == 0xE  ? 3
                             : (b0 >> 3) == 0x1E ? 4
                                                 : 0;
  if (length <= 1 || s.size() - i < length) return {b0, 1};
  char32_t c = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {b0, 1};
    c = (c << 6) | (b & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {b0, 1};
  return {c, length};
}

// Non-ASCII letters that the lexer lets into identifiers: Latin, Greek,
// Cyrillic and CJK blocks; every other non-ASCII character is punctuation.
bool is_identifier_letter(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F) || (c >= 0x370 && c <= 0x4FF) || (c >= 0x4E00 && c <= 0x9FFF);
}

class FuzzLexer {
 public:
  FuzzLexer(std::string_view source, std::uint32_t first_span)
      : s_(source), next_span_(first_span) {}

  TokenStream lex() {
    while (i_ < s_.size()) step();
    while (!open_groups_.empty()) close_group();
    TokenStream stream;
    for (Token& token : flat_) stream.push_token(std::move(token));
    return stream;
  }

 private:
  void step() {
    const char c = s_[i_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i_;
    } else if (s_.substr(i_, 2) == "\xC2\xAB") {
      open_group(Delimiter::kNone, 2);
    } else if (s_.substr(i_, 2) == "\xC2\xBB" || c == ')' || c == ']' || c == '}') {
      if (!open_groups_.empty()) close_group();
      i_ += c == ')' || c == ']' || c == '}' ? 1 : 2;
    } else if (c == '(' || c == '[' || c == '{') {
      open_group(c == '('   ? Delimiter::kParenthesis
                 : c == '[' ? Delimiter::kBracket
                            : Delimiter::kBrace,
                 1);
    } else if (std::optional<std::size_t> end = literal_end()) {
      push_text(TokenKind::kLiteral, *end);
    } else if (c >= '0' && c <= '9') {
      std::size_t j = i_;
      while (j < s_.size() &&
             (is_ascii_ident_continue(s_[j]) ||
              (s_[j] == '.' && j + 1 < s_.size() && s_[j + 1] >= '0' && s_[j + 1] <= '9'))) {
        ++j;
      }
      push_text(TokenKind::kLiteral, j);
    } else if (std::optional<std::size_t> end = identifier_end()) {
      push_text(TokenKind::kIdent, *end);
    } else {
      const auto [ch, length] = code_point_at(s_, i_);
      i_ += length;
      const bool joint = i_ < s_.size() && std::string_view("!#$%&*+,-./:;<=>?@^|~").find(s_[i_]) !=
                                               std::string_view::npos;
      flat_.push_back(Token{.kind = TokenKind::kPunct,
                            .span = Span(next_span_++),
                            .spacing = joint ? Spacing::kJoint : Spacing::kAlone,
                            .ch = ch});
    }
  }

  void open_group(Delimiter delimiter, std::size_t opener_length) {
    open_groups_.push_back(flat_.size());
    const Span whole(next_span_++);
    const Span open(next_span_++);
    const Span close(next_span_++);
    flat_.push_back(Token{.kind = TokenKind::kGroup,
                          .span = whole,
                          .span_open = open,
                          .span_close = close,
                          .delimiter = delimiter});
    i_ += opener_length;
  }

  void close_group() {
    const std::size_t group = open_groups_.back();
    open_groups_.pop_back();
    flat_[group].group_size = static_cast<std::uint32_t>(flat_.size() - group - 1);
  }

  void push_text(TokenKind kind, std::size_t end) {
    flat_.push_back(Token{
        .kind = kind, .span = Span(next_span_++), .text = std::string(s_.substr(i_, end - i_))});
    i_ = end;
  }

  std::size_t suffix_end(std::size_t j) const {
    while (j < s_.size() && is_ascii_ident_continue(s_[j])) ++j;
    return j;
  }

  // One past a quoted literal whose opening quote is at `j`: escapes are
  // skipped unless raw; an unterminated literal runs to the end.
  std::size_t quoted_end(std::size_t j, char quote, bool raw, std::size_t hashes) const {
    ++j;
    while (j < s_.size()) {
      if (!raw && s_[j] == '\\') {
        j += 2;
        continue;
      }
      if (s_[j] == quote && s_.size() - j - 1 >= hashes &&
          s_.substr(j + 1, hashes).find_first_not_of('#') == std::string_view::npos) {
        return suffix_end(j + 1 + hashes);
      }
      ++j;
    }
    return s_.size();
  }

  // Strings, raw strings, byte and C strings, characters and bytes.
  std::optional<std::size_t> literal_end() const {
    std::size_t j = i_;
    const bool byte = j < s_.size() && s_[j] == 'b';
    const bool c_string = j < s_.size() && s_[j] == 'c';
    if (byte || c_string) ++j;
    const bool raw = j < s_.size() && s_[j] == 'r';
    if (raw) ++j;
    std::size_t hashes = 0;
    while (raw && j < s_.size() && s_[j] == '#') ++hashes, ++j;
    if (j >= s_.size()) return std::nullopt;
    if (s_[j] == '"') return quoted_end(j, '"', raw, hashes);
    if (s_[j] != '\'' || raw || c_string) return std::nullopt;
    // 'x', '\n', b'x': a character; a lone apostrophe is punctuation.
    std::size_t k = j + 1;
    if (k < s_.size() && s_[k] == '\\') {
      const std::size_t close = s_.find('\'', k + 2);
      if (close == std::string_view::npos || close - k > 10) return std::nullopt;
      return suffix_end(close + 1);
    }
    if (k >= s_.size()) return std::nullopt;
    k += code_point_at(s_, k).second;
    if (k < s_.size() && s_[k] == '\'') return suffix_end(k + 1);
    return std::nullopt;
  }

  std::optional<std::size_t> identifier_end() const {
    std::size_t j = i_;
    if (s_.substr(j, 2) == "r#") j += 2;
    std::size_t start = j;
    while (j < s_.size()) {
      if (is_ascii_ident_continue(s_[j]) && (j > start || !(s_[j] >= '0' && s_[j] <= '9'))) {
        ++j;
        continue;
      }
      const auto [c, length] = code_point_at(s_, j);
      if (!is_identifier_letter(c)) break;
      j += length;
    }
    if (j == start) return std::nullopt;
    return j;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t next_span_;
  std::vector<Token> flat_;
  std::vector<std::size_t> open_groups_;
};

// ---------------------------------------------------------------------------
// What each entry may answer.

enum class Kind { kKeyValue, kName, kEnum, kMarker };

struct EntryRules {
  std::string_view name;
  Kind kind;
  std::vector<std::string_view> accepted;
  std::vector<std::string_view> repeatable;
};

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

constexpr std::array<std::string_view, 52> kReservedWords = {
    "_",        "abstract", "as",     "async",    "await", "become", "box",    "break",  "const",
    "continue", "crate",    "do",     "dyn",      "else",  "enum",   "extern", "false",  "final",
    "fn",       "for",      "if",     "impl",     "in",    "let",    "loop",   "macro",  "match",
    "mod",      "move",     "mut",    "override", "priv",  "pub",    "ref",    "return", "Self",
    "self",     "static",   "struct", "super",    "trait", "true",   "try",    "type",   "typeof",
    "unsafe",   "unsized",  "use",    "virtual",  "where", "while",  "yield",
};

constexpr std::string_view kPrefix = "SULNOR_ANNOTATE: ";

bool contains(const std::vector<std::string_view>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The placeholder of `text` when it reads `head{}tail`.
std::optional<std::string_view> placeholder(std::string_view text, std::string_view head,
                                            std::string_view tail) {
  if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) {
    return std::nullopt;
  }
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

bool same_token(const Token& a, const Token& b) {
  return a.kind == b.kind && a.span == b.span && a.span_open == b.span_open &&
         a.span_close == b.span_close && a.delimiter == b.delimiter && a.spacing == b.spacing &&
         a.literal_form == b.literal_form && a.ch == b.ch && a.group_size == b.group_size &&
         a.text == b.text;
}

bool is_punct(const Token& t, char32_t ch, Spacing spacing) {
  return t.kind == TokenKind::kPunct && t.ch == ch && t.spacing == spacing;
}

bool is_ident(const Token& t, std::string_view text) {
  return t.kind == TokenKind::kIdent && t.text == text;
}

bool is_value_literal(const Token& t) {
  return t.kind == TokenKind::kLiteral && t.literal_form == LiteralForm::kStringValue;
}

class AnswerChecker {
 public:
  AnswerChecker(const EntryRules& rules, TokenSlice arguments)
      : rules_(rules), arguments_(arguments) {
    spans_.insert(Span::call_site().index());
    for (const Token& token : arguments) {
      spans_.insert(token.span.index());
      if (token.kind == TokenKind::kGroup) {
        spans_.insert(token.span_open.index());
        spans_.insert(token.span_close.index());
      }
    }
  }

  // Checks the annotation part, `part`: all of the answer but the item.
  void check(TokenSlice part) {
    require(!part.empty(), "no annotation part");
    std::vector<std::string> docs;
    std::vector<std::pair<std::string, Span>> errors;
    std::size_t i = 0;
    while (i < part.size()) {
      if (part.size() - i >= 5 && is_punct(part[i], '#', Spacing::kAlone)) {
        require(part[i + 1].is_group_of(Delimiter::kBracket) && part[i + 1].group_size == 3 &&
                    is_ident(part[i + 2], "doc") && is_punct(part[i + 3], '=', Spacing::kAlone) &&
                    is_value_literal(part[i + 4]),
                "malformed annotation attribute");
        for (std::size_t k = i; k < i + 5; ++k) {
          const Token& t = part[k];
          require(t.span == Span::call_site() &&
                      (t.kind != TokenKind::kGroup ||
                       (t.span_open == Span::call_site() && t.span_close == Span::call_site())),
                  "an annotation attribute token away from the call site");
        }
        docs.push_back(part[i + 4].text);
        i += 5;
      } else if (part.size() - i >= 9 && is_punct(part[i], ':', Spacing::kJoint)) {
        const Span start = part[i].span;
        const Token& group = part[i + 7];
        const Token& literal = part[i + 8];
        require(is_punct(part[i + 1], ':', Spacing::kAlone) && is_ident(part[i + 2], "core") &&
                    is_punct(part[i + 3], ':', Spacing::kJoint) &&
                    is_punct(part[i + 4], ':', Spacing::kAlone) &&
                    is_ident(part[i + 5], "compile_error") &&
                    is_punct(part[i + 6], '!', Spacing::kAlone) &&
                    group.is_group_of(Delimiter::kBrace) && group.group_size == 1 &&
                    is_value_literal(literal),
                "malformed compile-error invocation");
        for (std::size_t k = i; k < i + 7; ++k) {
          require(part[k].span == start, "the path of an invocation carries two spans");
        }
        require(group.span == literal.span && group.span_open == literal.span &&
                    group.span_close == literal.span,
                "the braces and the message carry different spans");
        require(literal.span == start, "a message's start and end differ");
        require(spans_.contains(start.index()),
                "a span that neither the input nor the call site had");
        errors.emplace_back(literal.text, start);
        i += 9;
      } else {
        require(false, "a token that is neither an attribute nor an invocation");
      }
    }
    require(docs.empty() || errors.empty(), "attributes and errors mixed");
    if (errors.empty()) {
      check_docs(docs);
    } else {
      for (const auto& [text, span] : errors) check_message(text, span);
    }
  }

 private:
  void check_docs(const std::vector<std::string>& docs) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const std::string& doc : docs) {
      require(doc.starts_with(kPrefix), "an attribute without the prefix");
      const std::string_view rest = std::string_view(doc).substr(kPrefix.size());
      const std::size_t equals = rest.find('=');
      require(equals != std::string_view::npos && equals > 0, "an attribute without a key");
      pairs.emplace_back(rest.substr(0, equals), rest.substr(equals + 1));
    }
    switch (rules_.kind) {
      case Kind::kMarker:
        require(pairs.size() == 1 && pairs[0].first == rules_.name && pairs[0].second.empty(),
                "a marker's attribute");
        return;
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
    if (rules_.name == "cpp_specialization") {
      require(!pairs.empty() && pairs.back() == std::pair<std::string_view, std::string_view>(
                                                    "specializes_cpp_type", ""),
              "the specialization attribute is not last");
      pairs.pop_back();
    }
    std::vector<std::string_view> keys;
    for (const auto& pair : pairs) {
      require(contains(rules_.accepted, pair.first), "an attribute with a key not accepted");
      require(!contains(keys, pair.first) || contains(rules_.repeatable, pair.first),
              "a key that is not repeatable, twice");
      keys.push_back(pair.first);
    }
    for (std::string_view key : rules_.accepted) {
      require(contains(keys, key), "an accepted key missing from the attributes");
    }
  }

  // The decoded value of the first string literal in the arguments.
  std::string first_literal_value() const {
    for (const Token& token : arguments_) {
      if (std::optional<StringLiteral> literal = StringLiteral::from_token(token)) {
        return literal->decoded_value();
      }
    }
    require(false, "a name without a literal");
    return {};
  }

  bool is_argument_ident(Span span, std::string_view text) const {
    return std::any_of(arguments_.begin(), arguments_.end(), [&](const Token& t) {
      return t.kind == TokenKind::kIdent && t.span == span && t.text == text;
    });
  }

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
      if (text.starts_with("unexpected end")) {
        require(span == Span::call_site(), "an end-of-input error away from the call site");
      }
      return;
    }
    if (rules_.kind == Kind::kMarker) {
      require(text == "The `" + std::string(rules_.name) +
                          "` annotation does not accept any arguments.",
              "a marker's message");
      require(!arguments_.empty() && span == arguments_.front().span,
              "a marker's error away from its first argument");
      return;
    }
    if (const auto word = placeholder(text, "expected identifier, found keyword `", "`")) {
      require(
          std::find(kReservedWords.begin(), kReservedWords.end(), *word) != kReservedWords.end(),
          "a keyword message about a word that is not reserved");
      return;
    }
    const bool key_value = rules_.kind == Kind::kKeyValue || rules_.kind == Kind::kEnum;
    if (const auto key = placeholder(text, "Unexpected key `", "` provided to `sulnor_annotate`")) {
      require(key_value && !contains(rules_.accepted, *key), "an accepted key reported unexpected");
      require(is_argument_ident(span, *key), "an unexpected key not at its identifier");
      return;
    }
    if (const auto key = placeholder(text, "Duplicate key `", "` provided to `sulnor_annotate`")) {
      require(key_value && contains(rules_.accepted, *key) && !contains(rules_.repeatable, *key),
              "a duplicate of a key that may repeat or is not accepted");
      require(is_argument_ident(span, *key), "a duplicate key not at its identifier");
      return;
    }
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
      const bool at_its_literal =
          std::any_of(arguments_.begin(), arguments_.end(), [&](const Token& t) {
            const std::optional<StringLiteral> literal = StringLiteral::from_token(t);
            return literal && t.span == span && literal->decoded_value() == *value;
          });
      require(at_its_literal, "an invalid kind not at its literal");
      return;
    }
    std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    require(false, "a message that is none of the fixed texts or templates");
  }

  const EntryRules& rules_;
  TokenSlice arguments_;
  std::set<std::uint32_t> spans_;
};

// ---------------------------------------------------------------------------
// The same call through the C ABI.

void check_abi_answer(std::uint32_t entry, TokenSlice arguments, TokenSlice part) {
  const Records input = encode_records(arguments);
  const sulnor_tokens tokens = input.view();
  sulnor_answer* answer = nullptr;
  require(sulnor_annotate_expand(entry, &tokens, &answer) == SULNOR_STATUS_OK,
          "the C ABI failed where the direct call succeeded");
  const sulnor_tokens& out = answer->tokens;
  require(
      out.record_count == part.size() + 1 && out.records[part.size()].kind == SULNOR_RECORD_ITEM,
      "the C ABI answer does not end with the item");
  const Records expected = encode_records(part);
  for (std::size_t i = 0; i < part.size(); ++i) {
    const sulnor_record& got = out.records[i];
    const sulnor_record& want = expected.records[i];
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

const TokenStream& model_item() {
  static const TokenStream item =
      FuzzLexer("pub struct Item<'a> { field: &'a [u8; 4], \xC2\xAB r#type \xC2\xBB }", 1'000'000)
          .lex();
  return item;
}

}  // namespace
}  // namespace sulnor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sulnor;
  if (size == 0) return 0;
  const std::uint32_t entry = data[0] % kRegistry.size();
  const TokenStream arguments =
      FuzzLexer(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 1).lex();
  const TokenStream& item = model_item();

  TokenStream copy = arguments;
  const TokenStream answer = kRegistry[entry](std::move(copy), item);
  const TokenSlice all = answer.tokens();
  const TokenSlice item_tokens = item.tokens();
  require(all.size() > item_tokens.size(), "the answer is shorter than the item");
  const TokenSlice tail = all.last(item_tokens.size());
  for (std::size_t i = 0; i < item_tokens.size(); ++i) {
    require(same_token(tail[i], item_tokens[i]), "the item did not come back last and unchanged");
  }
  const TokenSlice part = all.first(all.size() - item_tokens.size());
  AnswerChecker(entry_rules()[entry], arguments.tokens()).check(part);
  check_abi_answer(entry, arguments.tokens(), part);
  return 0;
}
