/* The C ABI between the Rust adapter and the C++ core.
 *
 * One call expands one annotation use. The adapter flattens the argument
 * tokens into records (a group record is followed by its contents). Records
 * name spans by numbers that only the adapter resolves, 0 being the call
 * site; the core copies them and makes up none. The core answers with records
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
  /* An internal error without a message; no answer is allocated. */
  SULNOR_STATUS_FAILED = 2,
};

/* Expands one use of the annotation at `entry` (its registry position) with
 * the given arguments; the item is the answer's SULNOR_RECORD_ITEM. On
 * SULNOR_STATUS_OK and SULNOR_STATUS_INTERNAL_ERROR, `*answer` is set and
 * must be released with sulnor_annotate_answer_free; otherwise it is NULL. */
uint32_t sulnor_annotate_expand(uint32_t entry, const sulnor_tokens* arguments,
                                sulnor_answer** answer) SULNOR_NOEXCEPT;

/* Releases an answer of sulnor_annotate_expand; NULL is allowed. */
void sulnor_annotate_answer_free(sulnor_answer* answer) SULNOR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SULNOR_ANNOTATE_HOST_SULNOR_ABI_H_ */
