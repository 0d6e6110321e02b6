// The core's side of the C ABI.

#include "host/boundary.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "host/machine.h"
#include "tokens/utf8.h"
#include "tokens/vector.h"

namespace sulnor {
namespace {

// An answer and the storage its pointers refer to, freed as one. Made
// complete in one `new`, so nothing can throw while the core owns it.
struct AnswerStorage : sulnor_answer {
  Records encoded;
  std::string message_text;

  AnswerStorage(Records records, std::string text)
      : sulnor_answer{}, encoded(std::move(records)), message_text(std::move(text)) {
    tokens = encoded.view();
    message = message_text.data();
    message_length = message_text.size();
  }
};

// Stores in `*delimiter` the delimiter whose code is `code`; false when no
// delimiter has that code.
bool decode_delimiter(std::uint32_t code, Delimiter* delimiter) {
  switch (code) {
    case SULNOR_DELIMITER_PARENTHESIS:
      *delimiter = Delimiter::kParenthesis;
      return true;
    case SULNOR_DELIMITER_BRACE:
      *delimiter = Delimiter::kBrace;
      return true;
    case SULNOR_DELIMITER_BRACKET:
      *delimiter = Delimiter::kBracket;
      return true;
    case SULNOR_DELIMITER_NONE:
      *delimiter = Delimiter::kNone;
      return true;
    default:
      return false;
  }
}

std::uint32_t code_of(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::kParenthesis:
      return SULNOR_DELIMITER_PARENTHESIS;
    case Delimiter::kBrace:
      return SULNOR_DELIMITER_BRACE;
    case Delimiter::kBracket:
      return SULNOR_DELIMITER_BRACKET;
    case Delimiter::kNone:
      break;
  }
  return SULNOR_DELIMITER_NONE;
}

std::uint32_t span_number(Span span) {
  return span.resolves_at_mixed_site() ? span.index() | SULNOR_SPAN_MIXED_SITE : span.index();
}

Span span_of(std::uint32_t number) {
  const Span span(number & ~SULNOR_SPAN_MIXED_SITE);
  return (number & SULNOR_SPAN_MIXED_SITE) != 0 ? span.resolved_at_mixed_site() : span;
}

// Answers with `message` and no tokens. Called inside a handler: an
// allocation that fails here reaches the caller's catch-all.
std::uint32_t answer_internal_error(std::string_view message, sulnor_answer** answer) {
  *answer = new AnswerStorage({}, std::string(message));
  return SULNOR_STATUS_INTERNAL_ERROR;
}

Records encode_answer(const TokenStream& stream) {
  for (const Token& token : stream.tokens()) {
    // The adapter can only make string literals from a value: it never asks
    // the compiler to lex text.
    if (token.kind == TokenKind::kLiteral && token.literal_form != LiteralForm::kStringValue) {
      throw std::logic_error("internal error: a literal in source form in the answer");
    }
  }
  return encode_records(stream.tokens());
}

}  // namespace

sulnor_tokens Records::view() const {
  return {records.data(), records.size(), text.data(), text.size()};
}

Records encode_records(TokenSlice tokens) {
  Records out;
  out.records.reserve(tokens.size());
  // One allocation for all texts.
  std::size_t text_size = 0;
  for (const Token& token : tokens) text_size += token.text.size();
  out.text.reserve(text_size);
  for (const Token& token : tokens) {
    // Made in place: a record built aside and then pushed costs a copy.
    sulnor_record& record = out.records.emplace_back();
    record.span = span_number(token.span);
    switch (token.kind) {
      case TokenKind::kGroup:
        record.kind = SULNOR_RECORD_GROUP;
        record.span_open = span_number(token.span_open);
        record.span_close = span_number(token.span_close);
        record.delimiter = code_of(token.delimiter);
        record.group_size = token.group_size;
        break;
      case TokenKind::kPunct:
        record.kind = SULNOR_RECORD_PUNCT;
        record.ch = static_cast<std::uint32_t>(token.ch);
        record.joint = token.spacing == Spacing::kJoint ? 1 : 0;
        break;
      case TokenKind::kIdent:
      case TokenKind::kLiteral:
        record.kind = token.kind == TokenKind::kIdent ? SULNOR_RECORD_IDENT : SULNOR_RECORD_LITERAL;
        record.text_offset = out.text.size();
        record.text_length = token.text.size();
        out.text += token.text;
        break;
      case TokenKind::kOpaque:
        record.kind = SULNOR_RECORD_ITEM;
        break;
    }
  }
  return out;
}

Optional<TokenStream> decode_records(const sulnor_tokens& tokens) {
  if (tokens.record_count != 0 && tokens.records == nullptr) return {};
  if (tokens.text_length != 0 && tokens.text == nullptr) return {};
  TokenStream stream;
  stream.reserve(tokens.record_count);
  // One past the last record of each enclosing group, innermost last.
  Vector<std::size_t> group_ends;
  for (std::size_t i = 0; i < tokens.record_count; ++i) {
    while (!group_ends.empty() && group_ends.back() == i) group_ends.pop_back();
    const std::size_t limit = group_ends.empty() ? tokens.record_count : group_ends.back();
    const sulnor_record& record = tokens.records[i];
    const Span span = span_of(record.span);
    switch (record.kind) {
      case SULNOR_RECORD_GROUP: {
        Delimiter delimiter = Delimiter::kNone;
        if (!decode_delimiter(record.delimiter, &delimiter) || record.group_size > limit - i - 1) {
          return {};
        }
        stream.push_token(Token{.kind = TokenKind::kGroup,
                                .span = span,
                                .span_open = span_of(record.span_open),
                                .span_close = span_of(record.span_close),
                                .delimiter = delimiter,
                                .group_size = record.group_size});
        group_ends.push_back(i + 1 + record.group_size);
        break;
      }
      case SULNOR_RECORD_PUNCT:
        if (!is_scalar_value(record.ch)) return {};
        stream.push_punct(static_cast<char32_t>(record.ch),
                          record.joint != 0 ? Spacing::kJoint : Spacing::kAlone, span);
        break;
      case SULNOR_RECORD_IDENT:
      case SULNOR_RECORD_LITERAL: {
        if (record.text_offset > tokens.text_length ||
            record.text_length > tokens.text_length - record.text_offset) {
          return {};
        }
        const std::string_view text(tokens.text + record.text_offset, record.text_length);
        // The adapter hands over the compiler's texts and takes back what
        // the core writes from them as UTF-8 strings.
        if (!is_utf8(text)) return {};
        if (record.kind == SULNOR_RECORD_IDENT) {
          stream.push_ident(text, span);
        } else {
          stream.push_literal(text, span);
        }
        break;
      }
      default:
        return {};
    }
  }
  return stream;
}

std::uint32_t run_entry(EntryFunction entry, const sulnor_tokens* arguments,
                        sulnor_answer** answer) noexcept {
  // There is nowhere to put an answer, not even one with a message.
  if (answer == nullptr) return SULNOR_STATUS_INTERNAL_ERROR;
  *answer = nullptr;
  try {
    try {
      if (arguments == nullptr) throw std::invalid_argument("internal error: no argument records");
      Optional<TokenStream> decoded = decode_records(*arguments);
      if (!decoded) throw std::invalid_argument("internal error: malformed argument records");
      const TokenStream result = entry(std::move(*decoded), TokenStream::opaque());
      *answer = new AnswerStorage(encode_answer(result), {});
      return SULNOR_STATUS_OK;
    } catch (const std::bad_alloc&) {
      // The standard library's own words ("std::bad_alloc",
      // "basic_string::_M_create") differ from one library to the next and
      // are not the core's.
      return answer_internal_error("internal error: out of memory", answer);
    } catch (const std::length_error&) {
      return answer_internal_error("internal error: a size past what can be allocated", answer);
    } catch (const std::exception& error) {
      return answer_internal_error(error.what(), answer);
    }
  } catch (...) {
    // A non-standard exception, or no memory left to report a standard one.
    return SULNOR_STATUS_FAILED;
  }
}

}  // namespace sulnor

extern "C" std::uint32_t sulnor_annotate_expand(std::uint32_t entry, const sulnor_tokens* arguments,
                                                sulnor_answer** answer) noexcept {
  if (entry >= sulnor::kRegistry.size()) {
    return sulnor::run_entry(
        [](sulnor::TokenStream, sulnor::TokenStream) -> sulnor::TokenStream {
          throw std::out_of_range("internal error: no annotation at this registry position");
        },
        arguments, answer);
  }
  return sulnor::run_entry(sulnor::kRegistry[entry], arguments, answer);
}

extern "C" const char sulnor_annotate_core_mark[] =
    "sulnor_annotate core " SULNOR_ANNOTATE_VERSION " for " SULNOR_MACHINE_RUNTIME
    " on " SULNOR_MACHINE_ARCH " " SULNOR_MACHINE_OS;

extern "C" void sulnor_annotate_answer_free(sulnor_answer* answer) noexcept {
  // Every answer the core hands out is the first base of an AnswerStorage.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-static-cast-downcast,cppcoreguidelines-owning-memory)
  delete static_cast<sulnor::AnswerStorage*>(answer);
}
