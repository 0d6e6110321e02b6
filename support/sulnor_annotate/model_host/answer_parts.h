// An entry's answer taken apart, for the unit tests and the fuzz targets:
// the texts of its annotation attributes or the messages of its compile
// errors, and what first breaks the form every answer has.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tokens/token_stream.h"

namespace sulnor::testing {

// Every field of the two tokens is the same.
inline bool same_token(const Token& a, const Token& b) {
  return a.kind == b.kind && a.span == b.span && a.span_open == b.span_open &&
         a.span_close == b.span_close && a.delimiter == b.delimiter && a.spacing == b.spacing &&
         a.literal_form == b.literal_form && a.ch == b.ch && a.group_size == b.group_size &&
         a.text == b.text;
}

// An entry's answer taken apart: the texts of its annotation attributes, or
// the messages of its compile errors, each with the span its message carries.
// `fault` says what first breaks the form every answer has, empty when
// nothing does: the annotation part (attributes only or compile errors only,
// at least one) followed by the item, unchanged.
struct AnswerParts {
  std::vector<std::string> docs;
  std::vector<std::pair<std::string, Span>> errors;
  std::string fault;
};

inline AnswerParts split_answer(TokenSlice answer, TokenSlice item) {
  const auto is_punct = [](const Token& t, char32_t ch, Spacing spacing) {
    return t.kind == TokenKind::kPunct && t.ch == ch && t.spacing == spacing;
  };
  const auto is_ident = [](const Token& t, std::string_view text) {
    return t.kind == TokenKind::kIdent && t.text == text;
  };
  const auto is_value_literal = [](const Token& t) {
    return t.kind == TokenKind::kLiteral && t.literal_form == LiteralForm::kStringValue;
  };
  AnswerParts parts;
  const auto fail = [&parts](std::string what) {
    parts.fault = std::move(what);
    return std::move(parts);
  };
  if (answer.size() <= item.size()) return fail("no annotation part before the item");
  const TokenSlice part(answer.begin(), answer.size() - item.size());
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (!same_token(answer[part.size() + i], item[i])) {
      return fail("the item did not come back last and unchanged");
    }
  }
  for (std::size_t i = 0; i < part.size();) {
    if (part.size() - i >= 5 && is_punct(part[i], '#', Spacing::kAlone)) {
      // # [doc = "…"], every token at the call site.
      if (!part[i + 1].is_group_of(Delimiter::kBracket) || part[i + 1].group_size != 3 ||
          !is_ident(part[i + 2], "doc") || !is_punct(part[i + 3], '=', Spacing::kAlone) ||
          !is_value_literal(part[i + 4])) {
        return fail("malformed annotation attribute at token " + std::to_string(i));
      }
      for (std::size_t k = i; k < i + 5; ++k) {
        const Token& t = part[k];
        if (t.span != Span::call_site() ||
            (t.kind == TokenKind::kGroup &&
             (t.span_open != Span::call_site() || t.span_close != Span::call_site()))) {
          return fail("an annotation attribute token away from the call site");
        }
      }
      parts.docs.push_back(part[i + 4].text);
      i += 5;
    } else if (part.size() - i >= 9 && is_punct(part[i], ':', Spacing::kJoint)) {
      // ::core::compile_error! { "…" }: the path at the message's span
      // resolved at the mixed site, the braces and the message at its span.
      const Token& group = part[i + 7];
      const Token& literal = part[i + 8];
      if (!is_punct(part[i + 1], ':', Spacing::kAlone) || !is_ident(part[i + 2], "core") ||
          !is_punct(part[i + 3], ':', Spacing::kJoint) ||
          !is_punct(part[i + 4], ':', Spacing::kAlone) || !is_ident(part[i + 5], "compile_error") ||
          !is_punct(part[i + 6], '!', Spacing::kAlone) || !group.is_group_of(Delimiter::kBrace) ||
          group.group_size != 1 || !is_value_literal(literal)) {
        return fail("malformed compile-error invocation at token " + std::to_string(i));
      }
      if (literal.span.resolves_at_mixed_site()) {
        return fail("a message that resolves at the mixed site");
      }
      if (group.span != literal.span || group.span_open != literal.span ||
          group.span_close != literal.span) {
        return fail("the braces and the message carry different spans");
      }
      for (std::size_t k = i; k < i + 7; ++k) {
        if (part[k].span != literal.span.resolved_at_mixed_site()) {
          return fail("a path token not at the message's span resolved at the mixed site");
        }
      }
      parts.errors.emplace_back(literal.text, literal.span);
      i += 9;
    } else {
      return fail("neither an attribute nor a compile error at token " + std::to_string(i));
    }
  }
  if (!parts.docs.empty() && !parts.errors.empty()) return fail("attributes and errors mixed");
  return parts;
}

}  // namespace sulnor::testing
