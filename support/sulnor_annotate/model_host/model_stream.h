// The model lexer: streams written as source text, for the unit tests, the
// fuzz targets and the micro-benchmarks.
//
// `ModelStream` lexes text such as `cpp_type = "x", (a) «b»` into a stream
// whose tokens carry distinct spans: identifiers (raw ones and non-ASCII
// ones included), literals of every kind (strings with escapes and suffixes,
// raw strings, byte and C strings, characters, numbers), punctuation of any
// code point (joint when an operator character follows at once), and groups
// of every delimiter, with « » for an invisible group, nested to any depth.
// Lexing is total: unbalanced delimiters and unterminated literals still give
// a stream, and a byte that does not start well-formed UTF-8 is the
// punctuation of its Latin-1 character, so the fuzzers can lex any bytes.
// Tests then name spans by the text of the token that carries them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------
// Lexing.

namespace detail {

inline bool is_ascii_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool is_ascii_ident_continue(char c) {
  return is_ascii_ident_start(c) || (c >= '0' && c <= '9');
}

// The code point at `s[i]` and its length; a byte that does not start
// well-formed UTF-8 stands for the Latin-1 character of that value.
inline std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  std::size_t end = i;
  if (const char32_t c = next_code_point(s, &end); c != kNotUtf8) return {c, end - i};
  return {static_cast<unsigned char>(s[i]), 1};
}

// Non-ASCII letters that the lexer lets into identifiers: Latin, Greek,
// Cyrillic and CJK blocks; every other non-ASCII character is punctuation.
inline bool is_identifier_letter(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F) || (c >= 0x370 && c <= 0x4FF) || (c >= 0x4E00 && c <= 0x9FFF);
}

// Where a token was written: its text is `source.substr(offset, length)`
// (the opening delimiter for a group), its index in the flat stream `index`.
struct Written {
  std::size_t offset;
  std::size_t length;
  std::size_t index;
};

// Builds the flat stream in one pass with a stack of open groups, so any
// nesting lexes in linear time, like the code under test.
class Lexer {
 public:
  Lexer(std::string_view source, std::uint32_t first_span, std::vector<Written>* written)
      : s_(source), next_span_(first_span), written_(written) {}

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
      // A closer with no group open is skipped; any closer closes the
      // innermost group, whatever its delimiter.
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
      const bool joint =
          i_ + length < s_.size() &&
          std::string_view("!#$%&*+,-./:;<=>?@^|~").find(s_[i_ + length]) != std::string_view::npos;
      record(length);
      flat_.push_back(Token{.kind = TokenKind::kPunct,
                            .span = Span(next_span_++),
                            .spacing = joint ? Spacing::kJoint : Spacing::kAlone,
                            .ch = ch});
      i_ += length;
    }
  }

  void record(std::size_t length) {
    if (written_ != nullptr) written_->push_back({i_, length, flat_.size()});
  }

  void open_group(Delimiter delimiter, std::size_t opener_length) {
    record(opener_length);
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
    record(end - i_);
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
    const std::size_t start = j;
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
  std::vector<Written>* written_;
  std::vector<Token> flat_;
  std::vector<std::size_t> open_groups_;
};

}  // namespace detail

// The stream lexed from `source`, its spans numbered from `first_span` up.
inline TokenStream lex(std::string_view source, std::uint32_t first_span = 1) {
  return detail::Lexer(source, first_span, nullptr).lex();
}

// A lexed stream that also remembers where each token was written, so that
// tests can name its spans.
class ModelStream {
 public:
  explicit ModelStream(std::string_view source, std::uint32_t first_span = 1)
      : source_(source), stream_(detail::Lexer(source_, first_span, &written_).lex()) {}

  const TokenStream& stream() const { return stream_; }
  TokenStream copy() const { return stream_; }

  // Throws when the stream has no such token: the test names a token that
  // its own source does not have.
  Span span(const SpanRef& ref) const {
    if (ref.part == SpanRef::Part::kCallSite) return Span::call_site();
    int seen = 0;
    for (const detail::Written& written : written_) {
      if (std::string_view(source_).substr(written.offset, written.length) == ref.text &&
          ++seen == ref.occurrence) {
        const Token& token = stream_.tokens()[written.index];
        return ref.part == SpanRef::Part::kOpen ? token.span_open : token.span;
      }
    }
    throw std::invalid_argument("no token `" + ref.text + "` in the model stream");
  }

 private:
  std::string source_;
  std::vector<detail::Written> written_;  // filled while stream_ is lexed
  TokenStream stream_;
};

}  // namespace sulnor::testing
