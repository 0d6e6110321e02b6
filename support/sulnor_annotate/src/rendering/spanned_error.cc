// SpannedError: construction, merging and rendering as compile errors.

#include "rendering/spanned_error.h"

namespace sulnor {
namespace {

// `: : core : : compile_error !`, the braces and the message literal.
constexpr std::size_t kTokensPerMessage = 9;

}  // namespace

std::string message_text(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text.append(part);
  return text;
}

SpannedError::~SpannedError() = default;

SpannedError::SpannedError(SpannedMessage message) { messages_.push_back(std::move(message)); }

SpannedError SpannedError::at(Span span, std::string text) {
  return SpannedError(SpannedMessage{span, span, std::move(text)});
}

void SpannedError::merge(SpannedError other) {
  for (SpannedMessage& message : other.messages_) messages_.push_back(std::move(message));
}

TokenStream SpannedError::render_compile_errors() const {
  TokenStream out = TokenStream::for_annotation_part(kTokensPerMessage * messages_.size());
  for (const SpannedMessage& message : messages_) {
    // `::core::compile_error!` through its absolute path, so no item of the
    // user's crate can shadow it. The path is placed at the user's token but
    // resolved as the library's own code: resolved at the token, `::core`
    // would name the user's crate root in a crate of edition 2015.
    const Span start = message.start.resolved_at_mixed_site();
    out.push_punct(':', Spacing::kJoint, start);
    out.push_punct(':', Spacing::kAlone, start);
    out.push_ident("core", start);
    out.push_punct(':', Spacing::kJoint, start);
    out.push_punct(':', Spacing::kAlone, start);
    out.push_ident("compile_error", start);
    out.push_punct('!', Spacing::kAlone, start);
    const std::size_t braces = out.begin_group(Delimiter::kBrace, message.end);
    out.push_string_literal(message.text, message.end);
    out.end_group(braces);
  }
  return out;
}

}  // namespace sulnor
