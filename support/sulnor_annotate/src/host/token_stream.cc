// Flat token streams: building, concatenation and printing.

#include "host/token_stream.h"

#include <utility>

#include "rendering/string_literal_writer.h"
#include "rendering/utf8.h"

namespace sulnor {

// With kStringValue, text holds the bare value, so it is quoted and escaped here; any other form
// already holds source text and is returned unchanged.
std::string Token::literal_source() const {
  return literal_form == LiteralForm::kStringValue ? write_string_literal(text) : text;
}

// The contents directly follow the group's own token, and group_size counts them at every depth: a
// group at index 2 with size 3 yields tokens 3 to 5. The group must already have been ended.
TokenSlice group_contents(TokenSlice slice, std::size_t index) {
  return slice.subspan(index + 1, slice[index].group_size);
}

TokenStream TokenStream::opaque() {
  TokenStream stream;
  stream.tokens_.push_back(Token{.kind = TokenKind::kOpaque});
  return stream;
}

TokenStream TokenStream::for_annotation_part(std::size_t tokens) {
  // One slot beyond the part's own tokens, so that a one-token stream can be added afterwards
  // without reallocating.
  constexpr std::size_t kItemTokens = 1;
  TokenStream stream;
  stream.tokens_.reserve(tokens + kItemTokens);
  return stream;
}

// The returned reference holds only until the next token is added, which may move the storage.
Token& TokenStream::append(TokenKind kind, Span span) {
  // Made in place: a token built aside and moved in costs a copy of it.
  Token& token = tokens_.emplace_back();
  token.kind = kind;
  token.span = span;
  return token;
}

void TokenStream::push_punct(char32_t ch, Spacing spacing, Span span) {
  Token& punct = append(TokenKind::kPunct, span);
  punct.spacing = spacing;
  punct.ch = ch;
}

void TokenStream::push_ident(std::string_view text, Span span) {
  append(TokenKind::kIdent, span).text = text;
}

void TokenStream::push_literal(std::string_view source, Span span) {
  append(TokenKind::kLiteral, span).text = source;
}

void TokenStream::push_string_literal(std::string value, Span span) {
  Token& literal = append(TokenKind::kLiteral, span);
  literal.literal_form = LiteralForm::kStringValue;
  literal.text = std::move(value);
}

// Returns an index, not a reference, because pushing the contents may reallocate the tokens. The
// caller passes it to end_group once the contents are in.
std::size_t TokenStream::begin_group(Delimiter delimiter, Span span) {
  Token& group = append(TokenKind::kGroup, span);
  group.span_open = span;
  group.span_close = span;
  group.delimiter = delimiter;
  return tokens_.size() - 1;
}

void TokenStream::end_group(std::size_t group_index) {
  // With the group at index 1 and five tokens in all, the size is 5 - 1 - 1 = 3. Tokens pushed
  // later fall outside the group.
  tokens_[group_index].group_size = static_cast<std::uint32_t>(tokens_.size() - group_index - 1);
}

void TokenStream::push_token(Token token) { tokens_.push_back(std::move(token)); }

void TokenStream::extend(TokenStream other) {
  // An empty stream takes over the other's storage, giving up any capacity it had reserved itself.
  if (tokens_.empty()) {
    tokens_ = std::move(other.tokens_);
    return;
  }
  // Group sizes are counts, not positions, so they stay right after the shift.
  tokens_.insert(tokens_.end(), std::make_move_iterator(other.tokens_.begin()),
                 std::make_move_iterator(other.tokens_.end()));
}

namespace {

char opening(Delimiter d) {
  switch (d) {
    case Delimiter::kParenthesis:
      return '(';
    case Delimiter::kBrace:
      return '{';
    case Delimiter::kBracket:
      return '[';
    case Delimiter::kNone:
      break;
  }
  // Zero tells to_string that the group prints no delimiter.
  return 0;
}

char closing(Delimiter d) {
  switch (d) {
    case Delimiter::kParenthesis:
      return ')';
    case Delimiter::kBrace:
      return '}';
    case Delimiter::kBracket:
      return ']';
    case Delimiter::kNone:
      break;
  }
  return 0;
}

}  // namespace

std::string TokenStream::to_string() const {
  std::string out;
  // Open groups as (index one past their contents, closing character).
  std::vector<std::pair<std::size_t, char>> open_groups;
  bool joined = true;  // no space before the first token
  auto separate = [&] {
    if (!joined) out += ' ';
    joined = false;
  };
  auto close_groups_ending_at = [&](std::size_t index) {
    // Nested groups may end at the same index, innermost last in the list: in `((a))` both end at
    // 3.
    while (!open_groups.empty() && open_groups.back().first == index) {
      if (open_groups.back().second != 0) {
        out += open_groups.back().second;
        joined = false;
      }
      open_groups.pop_back();
    }
  };
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    close_groups_ending_at(i);
    const Token& token = tokens_[i];
    switch (token.kind) {
      case TokenKind::kGroup:
        if (char c = opening(token.delimiter); c != 0) {
          separate();
          out += c;
          joined = true;
        }
        // Invisible groups are recorded too, with a zero closing character that prints nothing.
        open_groups.emplace_back(i + 1 + token.group_size, closing(token.delimiter));
        break;
      case TokenKind::kIdent:
        separate();
        out += token.text;
        break;
      case TokenKind::kPunct:
        separate();
        append_utf8(out, token.ch);
        // A joint `:` followed by an alone `:` and `core` prints as `:: core`.
        joined = token.spacing == Spacing::kJoint;
        break;
      case TokenKind::kLiteral:
        separate();
        out += token.literal_source();
        break;
      case TokenKind::kOpaque:
        separate();
        out += "<item>";
        break;
    }
  }
  // Groups that reach the end of the stream are not closed by the loop, which stops before that
  // index.
  close_groups_ending_at(tokens_.size());
  return out;
}

}  // namespace sulnor
