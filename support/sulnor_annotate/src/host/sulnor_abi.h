/* The C ABI between the Rust adapter and the C++ core.
 *
 * One call expands one annotation use. The adapter flattens the argument
 * tokens into records (a group record is followed by its contents). Records
 * name spans by numbers that only the adapter resolves, 0 being the call
 * site; the core copies them and makes up none (it may only mark one with
 * SULNOR_SPAN_MIXED_SITE). The core answers with records
 * of the same form, allocated by the core and released with
 * sulnor_annotate_answer_free. Strings are pointer + length, never
 * NUL-terminated. No exception and no panic crosses this boundary.
 */

#ifndef SULNOR_ANNOTATE_HOST_SULNOR_ABI_H_
#define SULNOR_ANNOTATE_HOST_SULNOR_ABI_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SULNOR_NOEXCEPT noexcept
extern "C" {
#else
#define SULNOR_NOEXCEPT
#endif

enum {
  SULNOR_RECORD_GROUP = 0,
  SULNOR_RECORD_IDENT = 1,
  SULNOR_RECORD_PUNCT = 2,
  /* Input: a literal in its source form. Output: a plain string literal
   * whose value is the text (the adapter makes it with Literal::string). */
  SULNOR_RECORD_LITERAL = 3,
  /* Output only: the annotated item, which the adapter puts back as the
   * compiler's own stream. */
  SULNOR_RECORD_ITEM = 4,
};

enum {
  SULNOR_DELIMITER_PARENTHESIS = 0,
  SULNOR_DELIMITER_BRACE = 1,
  SULNOR_DELIMITER_BRACKET = 2,
  SULNOR_DELIMITER_NONE = 3,
};

/* Set in a span number: the span of the number without this bit, with the
 * names in the tokens that carry it resolved as in the library's own code
 * (mixed-site) instead of at the span. The adapter never sets it. */
#define SULNOR_SPAN_MIXED_SITE 0x80000000u /* NOLINT(cppcoreguidelines-macro-usage): C */

typedef struct sulnor_record {
  uint32_t kind;       /* SULNOR_RECORD_* */
  uint32_t span;       /* the token's span; a group's whole span */
  uint32_t span_open;  /* group: opening delimiter */
  uint32_t span_close; /* group: closing delimiter */
  uint32_t delimiter;  /* group: SULNOR_DELIMITER_* */
  uint32_t group_size; /* group: records inside it, at every depth */
  uint32_t ch;         /* punct: the character */
  uint32_t joint;      /* punct: 1 when joined to the next token */
  size_t text_offset;  /* ident, literal: text in the text buffer */
  size_t text_length;
} sulnor_record;

typedef struct sulnor_tokens {
  const sulnor_record* records;
  size_t record_count;
  const char* text; /* UTF-8 texts of all records, back to back */
  size_t text_length;
} sulnor_tokens;

typedef struct sulnor_answer {
  sulnor_tokens tokens;
  /* SULNOR_STATUS_INTERNAL_ERROR: the message (UTF-8). */
  const char* message;
  size_t message_length;
} sulnor_answer;

enum {
  /* The answer holds the replacement tokens. */
  SULNOR_STATUS_OK = 0,
  /* The answer holds only a message: the core hit an internal error. */
  SULNOR_STATUS_INTERNAL_ERROR = 1,
  /* An internal error without a message; `*answer` stays NULL. */
  SULNOR_STATUS_FAILED = 2,
};

/* The layout both sides rely on; the Rust adapter asserts the same. */
#ifdef __cplusplus
#define SULNOR_STATIC_ASSERT static_assert
#else
#define SULNOR_STATIC_ASSERT _Static_assert
#endif
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, kind) == 0, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, span) == 4, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, span_open) == 8, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, span_close) == 12, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, delimiter) == 16, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, group_size) == 20, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, ch) == 24, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, joint) == 28, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, text_offset) == 32, "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_record, text_length) == 32 + sizeof(size_t), "record layout");
SULNOR_STATIC_ASSERT(sizeof(sulnor_record) == 32 + 2 * sizeof(size_t), "record layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_tokens, records) == 0, "tokens layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_tokens, record_count) == sizeof(void*), "tokens layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_tokens, text) == 2 * sizeof(void*), "tokens layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_tokens, text_length) == 3 * sizeof(void*), "tokens layout");
SULNOR_STATIC_ASSERT(sizeof(sulnor_tokens) == 4 * sizeof(void*), "tokens layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_answer, tokens) == 0, "answer layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_answer, message) == sizeof(sulnor_tokens), "answer layout");
SULNOR_STATIC_ASSERT(offsetof(sulnor_answer, message_length) ==
                         sizeof(sulnor_tokens) + sizeof(void*),
                     "answer layout");
SULNOR_STATIC_ASSERT(sizeof(sulnor_answer) == sizeof(sulnor_tokens) + 2 * sizeof(void*),
                     "answer layout");
#undef SULNOR_STATIC_ASSERT

/* Expands one use of the annotation at `entry` (its registry position) with
 * the given arguments; the item is the answer's SULNOR_RECORD_ITEM. On
 * SULNOR_STATUS_OK and SULNOR_STATUS_INTERNAL_ERROR, `*answer` is set and
 * must be released with sulnor_annotate_answer_free; otherwise it is NULL.
 *
 * `arguments` and `answer` must not be NULL. A NULL `arguments` is refused
 * like malformed records, with SULNOR_STATUS_INTERNAL_ERROR and a message;
 * a NULL `answer` leaves nowhere to write one, so the call returns
 * SULNOR_STATUS_INTERNAL_ERROR and writes nothing. Inside `arguments`,
 * `records` and `text` may be NULL only with a `record_count` or
 * `text_length` of 0; a NULL one with a nonzero count or length is refused
 * like malformed records, and is never read. */
uint32_t sulnor_annotate_expand(uint32_t entry, const sulnor_tokens* arguments,
                                sulnor_answer** answer) SULNOR_NOEXCEPT;

/* Releases an answer of sulnor_annotate_expand; NULL is allowed. */
void sulnor_annotate_answer_free(sulnor_answer* answer) SULNOR_NOEXCEPT;

/* "sulnor_annotate core VERSION for RUNTIME on ARCH OS", NUL-terminated: the
 * release of the library whose sources built the core (SULNOR_ANNOTATE_VERSION,
 * which the build defines from the crate's manifest), the C++ runtime its
 * objects need and the machine they run on (host/machine.h). The build script
 * of the library finds it in a core's archive that another build made, and
 * links no core of another release or machine. */
extern const char sulnor_annotate_core_mark[];

#ifdef __cplusplus
}
#endif

#endif /* SULNOR_ANNOTATE_HOST_SULNOR_ABI_H_ */
