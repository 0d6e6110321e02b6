// Model-host streams for tests, written as source text.
//
// `lex` turns text such as `cpp_type = "x", (a) «b»` into a stream whose
// tokens carry distinct spans: identifiers, literals (strings, raw strings,
// byte strings, characters, numbers), punctuation (joint when another
// punctuation character follows at once), and groups of every delimiter,
// with « » for an invisible group. Tests then name spans by the text of the
// token that carries them.

#pragma once

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rendering/token_source.h"
#include "tokens/token_stream.h"
#include "tokens/utf8.h"

namespace sulnor::testing {

// Which span of a token a test means.
struct SpanRef {
  enum class Part { kCallSite, kToken, kOpen, kWhole };
  Part part = Part::kCallSite;
  std::string text;  // the token's source text; "(" or "«" for a group
  int occurrence = 1;
};

inline SpanRef call_site() { return {}; }
// The token written as `text` (its `occurrence`-th appearance).
inline SpanRef token(std::string text, int occurrence = 1) {
  return {SpanRef::Part::kToken, std::move(text), occurrence};
}
// The opening delimiter of the group opened by `text`.
inline SpanRef open(std::string text, int occurrence = 1) {
  return {SpanRef::Part::kOpen, std::move(text), occurrence};
}
// The group opened by `text`, delimiters included.
inline SpanRef whole(std::string text, int occurrence = 1) {
  return {SpanRef::Part::kWhole, std::move(text), occurrence};
}

class ModelStream {
 public:
  explicit ModelStream(std::string_view source) { lex(source); }

  const TokenStream& stream() const { return stream_; }
  TokenStream copy() const { return stream_; }

  Span span(const SpanRef& ref) const {
    if (ref.part == SpanRef::Part::kCallSite) return Span::call_site();
    int seen = 0;
    for (const Written& written : written_) {
      if (written.text == ref.text && ++seen == ref.occurrence) {
        const Token& token = stream_.tokens()[written.index];
        switch (ref.part) {
          case SpanRef::Part::kOpen:
            return token.span_open;
          case SpanRef::Part::kWhole:
          case SpanRef::Part::kToken:
            return token.span;
          case SpanRef::Part::kCallSite:
            break;
        }
      }
    }
    throw std::invalid_argument("no token `" + ref.text + "` in the model stream");
  }

 private:
  struct Written {
    std::string text;
    std::size_t index;
  };

  // Builds the flat stream in one pass with a stack of open groups, so the
  // helper handles any nesting in linear time, like the code under test.
  void lex(std::string_view s) {
    std::vector<Token> flat;
    std::vector<std::size_t> open_groups;  // indices of the groups not yet closed
    std::uint32_t next_span = 1;
    std::size_t i = 0;
    auto add = [&](Token token, std::string text) {
      written_.push_back({std::move(text), flat.size()});
      flat.push_back(std::move(token));
    };
    while (i < s.size()) {
      const char c = s[i];
      if (c == ' ' || c == '\n') {
        ++i;
        continue;
      }
      const bool invisible_open = s.substr(i, 2) == "\xC2\xAB";  // «
      if (invisible_open || c == '(' || c == '[' || c == '{') {
        Token group{.kind = TokenKind::kGroup};
        group.delimiter = invisible_open ? Delimiter::kNone
                          : c == '('     ? Delimiter::kParenthesis
                          : c == '['     ? Delimiter::kBracket
                                         : Delimiter::kBrace;
        group.span = Span(next_span++);
        group.span_open = Span(next_span++);
        group.span_close = Span(next_span++);
        open_groups.push_back(flat.size());
        add(std::move(group), invisible_open ? "\xC2\xAB" : std::string(1, c));
        i += invisible_open ? 2 : 1;
        continue;
      }
      const bool invisible_close = s.substr(i, 2) == "\xC2\xBB";  // »
      if (invisible_close || c == ')' || c == ']' || c == '}') {
        const std::size_t group = open_groups.back();
        open_groups.pop_back();
        flat[group].group_size = static_cast<std::uint32_t>(flat.size() - group - 1);
        i += invisible_close ? 2 : 1;
        continue;
      }
      const std::size_t start = i;
      Token token;
      token.span = Span(next_span++);
      if (is_literal_start(s, i)) {
        i = literal_end(s, i);
        token.kind = TokenKind::kLiteral;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        if (s.substr(i, 2) == "r#") i += 2;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) {
          ++i;
        }
        token.kind = TokenKind::kIdent;
      } else {
        std::size_t end = i;
        const std::optional<char32_t> ch = next_code_point(s, &end);
        token.kind = TokenKind::kPunct;
        token.ch = ch.value_or(U'?');
        i = end;
        const bool followed_by_punct =
            i < s.size() && std::ispunct(static_cast<unsigned char>(s[i])) &&
            std::string_view("()[]{}\"'").find(s[i]) == std::string_view::npos;
        token.spacing = followed_by_punct ? Spacing::kJoint : Spacing::kAlone;
      }
      std::string text(s.substr(start, i - start));
      if (token.kind != TokenKind::kPunct) token.text = text;
      add(std::move(token), std::move(text));
    }
    for (Token& token : flat) stream_.push_token(std::move(token));
  }

  static bool is_literal_start(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (c == '"' || std::isdigit(static_cast<unsigned char>(c))) return true;
    // 'x' is a character literal; a lone apostrophe is punctuation.
    if (c == '\'') return i + 2 < s.size() && s[i + 2] == '\'';
    // Prefixed strings: r"…", r#"…"#, b"…", br"…", c"…", cr"…".
    std::size_t j = i;
    while (j < s.size() && (s[j] == 'b' || s[j] == 'c' || s[j] == 'r') && j - i < 2) ++j;
    if (j == i) return false;
    while (j < s.size() && s[j] == '#' && s[j - 1] != 'b') ++j;
    return j < s.size() && (s[j] == '"' || s[j] == '\'');
  }

  // One past the literal starting at `i`, suffix included.
  static std::size_t literal_end(std::string_view s, std::size_t i) {
    std::size_t j = i;
    bool raw = false;
    while (s[j] == 'b' || s[j] == 'c' || s[j] == 'r') raw |= s[j++] == 'r';
    std::size_t hashes = 0;
    while (s[j] == '#') ++hashes, ++j;
    if (s[j] == '"' || s[j] == '\'') {
      const char quote = s[j++];
      while (j < s.size()) {
        if (!raw && s[j] == '\\') {
          j += 2;
          continue;
        }
        if (s[j] == quote && s.substr(j + 1, hashes) == std::string(hashes, '#')) {
          j += 1 + hashes;
          break;
        }
        ++j;
      }
    }
    while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
    return j;
  }

  TokenStream stream_;
  std::vector<Written> written_;
};

}  // namespace sulnor::testing
