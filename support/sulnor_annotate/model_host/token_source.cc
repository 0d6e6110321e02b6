// The source form of tokens.

#include "model_host/token_source.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "model_host/string_literal_writer.h"
#include "tokens/utf8.h"

namespace sulnor {

// Turns a flat token stream into source text in one pass. A group's contents follow it directly
// and no token marks its end, so to_source keeps a stack of open groups and writes a closer on
// reaching the index past the contents. A kStringValue literal holds its bare value and is quoted
// and escaped here; other literals are copied as they stand.
std::string literal_source(const Token& literal) {
  return literal.literal_form == LiteralForm::kStringValue ? write_string_literal(literal.text)
                                                           : literal.text;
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
  // Zero means no delimiter is written; to_source tests for it before appending.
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

std::string to_source(TokenSlice tokens) {
  std::string out;
  // Open groups as (index one past their contents, closing character).
  std::vector<std::pair<std::size_t, char>> open_groups;
  bool joined = true;  // no space before the first token
  auto separate = [&] {
    if (!joined) out += ' ';
    joined = false;
  };
  auto close_groups_ending_at = [&](std::size_t index) {
    // Several groups can end at one index: in ((a)) the sizes 2 and 1 both give 3, and the
    // innermost closes first.
    while (!open_groups.empty() && open_groups.back().first == index) {
      if (open_groups.back().second != 0) {
        out += open_groups.back().second;
        joined = false;
      }
      open_groups.pop_back();
    }
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    close_groups_ending_at(i);
    const Token& token = tokens[i];
    switch (token.kind) {
      case TokenKind::kGroup:
        if (char c = opening(token.delimiter); c != 0) {
          separate();
          out += c;
          joined = true;
        }
        // Pushed even when nothing was written, so that the stack mirrors the nesting.
        open_groups.emplace_back(i + 1 + token.group_size, closing(token.delimiter));
        break;
      case TokenKind::kIdent:
        separate();
        out += token.text;
        break;
      case TokenKind::kPunct:
        separate();
        append_utf8(out, token.ch);
        // A joint ':' followed by a lone ':' gives "::", then a space.
        joined = token.spacing == Spacing::kJoint;
        break;
      case TokenKind::kLiteral:
        separate();
        out += literal_source(token);
        break;
      case TokenKind::kOpaque:
        separate();
        out += "<item>";
        break;
    }
  }
  // The loop stops before this index, so groups reaching the end close here.
  close_groups_ending_at(tokens.size());
  return out;
}

}  // namespace sulnor
