// The annotation attribute.

#include "rendering/doc_attribute.h"

#include <string>
#include <utility>

namespace sulnor {

void append_doc_attribute(TokenStream& out, std::string_view key, std::string_view value) {
  constexpr std::string_view kPrefix = "SULNOR_ANNOTATE: ";
  std::string text;
  // The 1 is for the equals sign, so the appends below never reallocate.
  text.reserve(kPrefix.size() + key.size() + 1 + value.size());
  text.append(kPrefix).append(key).append("=").append(value);

  out.push_punct('#', Spacing::kAlone);
  const std::size_t attribute = out.begin_group(Delimiter::kBracket);
  out.push_ident("doc", Span::call_site());
  out.push_punct('=', Spacing::kAlone);
  // Handed over as a value, not as source: quotation marks and backslashes in it are escaped only
  // when the literal is written out.
  out.push_string_literal(std::move(text));
  // Closes over three tokens: `doc`, `=` and the literal.
  out.end_group(attribute);
}

TokenStream key_value_to_doc_comment(std::string_view key, std::string_view value) {
  TokenStream out = TokenStream::for_annotation_part(kDocAttributeTokens);
  append_doc_attribute(out, key, value);
  return out;
}

}  // namespace sulnor
