// The compiler's token model as the core sees it: flat token streams whose
// spans are numbers that the host resolves.
//
// A stream is one flat array. A group token is followed by its contents, and
// `group_size` counts them at every depth, so the next tree after a group
// starts `group_size` tokens after it. Walking, copying and releasing a stream
// is a loop over the array whatever the nesting, never a recursion.
//
// The same type serves two hosts. Behind the C ABI, streams are decoded from
// the records the Rust adapter flattened, and the annotated item is one opaque
// token that stands for the compiler's own stream. In tests (the model host)
// streams are built directly, the item included.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tokens/slice.h"
#include "tokens/vector.h"

namespace sulnor {

// Span
//
// A source position of the compiler, valid during one invocation. It is a
// number that the host gave and resolves; number 0 is the call site, the span
// of the annotation being expanded. A span may also say that names in the
// tokens carrying it resolve as in the library's own code instead of at the
// position, which keeps a path the library writes at a user's token meaning
// the same whatever the edition of the user's crate.
class Span {
 public:
  constexpr Span() = default;
  constexpr explicit Span(std::uint32_t index) : index_(index) {}

  // The span of the annotation use being expanded.
  static constexpr Span call_site() { return Span(0); }

  // The same position, its names resolved as in the library's own code (the
  // compiler's `span.resolved_at(Span::mixed_site())`).
  constexpr Span resolved_at_mixed_site() const {
    Span span = *this;
    span.mixed_site_ = true;
    return span;
  }

  constexpr std::uint32_t index() const { return index_; }
  constexpr bool resolves_at_mixed_site() const { return mixed_site_; }
  friend constexpr bool operator==(Span, Span) = default;

 private:
  std::uint32_t index_ = 0;
  bool mixed_site_ = false;
};

enum class Delimiter : std::uint8_t { kParenthesis, kBrace, kBracket, kNone };
enum class Spacing : std::uint8_t { kAlone, kJoint };

enum class TokenKind : std::uint8_t {
  kGroup,
  kIdent,
  kPunct,
  kLiteral,
  // A whole stream of the compiler's that the core never reads: the item.
  kOpaque,
};

// How a literal's `text` is to be read.
enum class LiteralForm : std::uint8_t {
  kSource,       // the literal as written in the source
  kStringValue,  // the value of a string literal made with Literal::string
};

// Token
//
// One entry of a flat stream. Only the fields of its kind are meaningful.
struct Token {
  TokenKind kind = TokenKind::kPunct;
  // The token's span; for a group, the whole group from opening to closing
  // delimiter.
  Span span;
  Span span_open;   // group: its opening delimiter
  Span span_close;  // group: its closing delimiter
  Delimiter delimiter = Delimiter::kNone;
  Spacing spacing = Spacing::kAlone;
  LiteralForm literal_form = LiteralForm::kSource;
  char32_t ch = 0;               // punct
  std::uint32_t group_size = 0;  // group: tokens inside it, at every depth
  // Ident: its printed text (`r#` kept for raw identifiers). Literal: see
  // `literal_form`.
  std::string text;

  bool is_group_of(Delimiter d) const { return kind == TokenKind::kGroup && delimiter == d; }
};

// A read-only view of a run of trees in a flat stream, such as a whole stream
// or the contents of one group.
using TokenSlice = Slice<Token>;

// TokenStream
//
// An owned flat stream. The building operations are those of the compiler's
// interface: every token made without a span of its own carries the call site.
class [[nodiscard]] TokenStream {
 public:
  TokenStream() = default;
  // Out of line: inlined, releasing every token's text would be compiled
  // into each function that lets a stream go.
  ~TokenStream();
  TokenStream(const TokenStream&) = default;
  TokenStream(TokenStream&&) noexcept = default;
  TokenStream& operator=(const TokenStream&) = default;
  TokenStream& operator=(TokenStream&&) noexcept = default;

  // A stream that stands for one of the compiler's streams, unread.
  static TokenStream opaque();
  // An empty stream with room for an annotation part of `tokens` tokens and
  // for the item that the entry appends after it, so that neither moves the
  // tokens made before (behind the C ABI the item is one opaque token).
  static TokenStream for_annotation_part(std::size_t tokens);

  bool is_empty() const { return tokens_.empty(); }
  TokenSlice tokens() const { return {tokens_.data(), tokens_.size()}; }

  // Room for `tokens` tokens in all, so that appending up to there moves no
  // token.
  void reserve(std::size_t tokens) { tokens_.reserve(tokens); }

  void push_punct(char32_t ch, Spacing spacing, Span span = Span::call_site());
  void push_ident(std::string_view text, Span span);
  // A literal as written in the source: every argument literal from the
  // compiler enters through it.
  void push_literal(std::string_view source, Span span);
  // Literal::string: a plain string literal whose value is `value`.
  void push_string_literal(std::string value, Span span = Span::call_site());
  // Group::new followed by set_span, both delimiters and the whole carrying
  // `span`, with the contents still to come: every token appended until
  // end_group(the index returned) is inside the group.
  std::size_t begin_group(Delimiter delimiter, Span span = Span::call_site());
  void end_group(std::size_t group_index);
  // Appends one token as it is: a group with its three spans as the compiler
  // delivers it, or a token of the model host.
  void push_token(Token token);
  // Concatenation: this stream's trees, then `other`'s.
  void extend(TokenStream other);

 private:
  // A new last token of `kind` at `span`, its other fields as defaults.
  Token& append(TokenKind kind, Span span);

  Vector<Token> tokens_;
};

}  // namespace sulnor
