// SpannedError: construction, merging and rendering as compile errors.

#include "rendering/spanned_error.h"

namespace sulnor {

SpannedError::SpannedError(SpannedMessage message) { messages_.push_back(std::move(message)); }

SpannedError SpannedError::at(Span span, std::string text) {
  return SpannedError(SpannedMessage{span, span, std::move(text)});
}

void SpannedError::merge(SpannedError other) {
  messages_.insert(messages_.end(), std::make_move_iterator(other.messages_.begin()),
                   std::make_move_iterator(other.messages_.end()));
}

TokenStream SpannedError::render_compile_errors() const {
  TokenStream out;
  for (const SpannedMessage& message : messages_) {
    const Span start = message.start;
    // `::core::compile_error!` through its absolute path, so no item of the
    // user's crate can shadow it.
    out.push_punct(':', Spacing::kJoint, start);
    out.push_punct(':', Spacing::kAlone, start);
    out.push_ident("core", start);
    out.push_punct(':', Spacing::kJoint, start);
    out.push_punct(':', Spacing::kAlone, start);
    out.push_ident("compile_error", start);
    out.push_punct('!', Spacing::kAlone, start);
    TokenStream literal;
    literal.push_string_literal(message.text, message.end);
    out.push_group(Delimiter::kBrace, std::move(literal), message.end);
  }
  return out;
}

}  // namespace sulnor
