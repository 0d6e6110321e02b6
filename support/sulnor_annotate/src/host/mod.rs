//! The adapter between the compiler's token interface and the C++ core.
//!
//! One expansion reads each argument tree once into flat records, makes one
//! call into the core, and rebuilds the core's answer as compiler tokens
//! collected in one go. A span is asked of the compiler only when the answer
//! uses it. The annotated item is never read: the answer marks where it goes,
//! and the original stream is put there whole.
//! This code runs at opt-level 0 in users' builds, so it does little per token.

pub mod abi;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::cell::Cell;
use std::fmt::{self, Write};
use std::{ptr, slice, str};

/// Room reserved per argument tree for its text: an identifier or a short
/// literal fits, so the text buffer rarely grows.
const TEXT_PER_TREE: usize = 16;

/// The annotations in registry order; the core's registry has the same order.
#[derive(Clone, Copy)]
pub enum Entry {
    CppLayoutEquivalent = 0,
    CppSpecialization = 1,
    CppConvertible = 2,
    CppBridge = 3,
    CppName = 4,
    CppEnum = 5,
    MustBind = 6,
    CppThreadSafe = 7,
    DoNotBind = 8,
}

/// Expands one use of `entry`.
pub fn expand(entry: Entry, arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand_with(abi::sulnor_annotate_expand, entry as u32, arguments, item)
}

/// Expands through `core_expand`, a function with the ABI of
/// `sulnor_annotate_expand`. An internal error of the core is raised as a panic
/// of this macro call with the core's message; one without a message unwinds
/// with no message at all, and so without a panic report.
pub fn expand_with(
    core_expand: abi::ExpandFn,
    entry: u32,
    arguments: TokenStream,
    item: TokenStream,
) -> TokenStream {
    let flat = Flattened::new(arguments);
    let tokens = flat.as_tokens();
    let mut raw_answer = ptr::null_mut();
    // SAFETY: `tokens` points into `flat`, which outlives the call; the core
    // writes either null or an answer that `Answer` releases.
    let status = unsafe { core_expand(entry, &tokens, &mut raw_answer) };
    // Whatever the status, an answer the core handed out is released.
    let answer = if raw_answer.is_null() {
        None
    } else {
        Some(Answer(raw_answer))
    };
    match (status, &answer) {
        (abi::STATUS_OK, Some(answer)) => rebuild(answer, &Spans::of(&flat.trees), item),
        (abi::STATUS_INTERNAL_ERROR, Some(answer)) => panic!("{}", answer.message()),
        (abi::STATUS_OK | abi::STATUS_INTERNAL_ERROR, None) => panic!(
            "internal error: the core answered with status {} but without an answer",
            status
        ),
        // A failure without a message: unwind with no payload to report.
        (abi::STATUS_FAILED, _) => std::panic::resume_unwind(Box::new(())),
        _ => panic!("internal error: unknown status {} from the core", status),
    }
}

/// The argument trees as records and their texts back to back, and the trees
/// themselves in record order, which the records' span numbers name (see
/// `span_number`).
struct Flattened {
    records: Vec<abi::Record>,
    text: String,
    trees: Vec<TokenTree>,
}

/// The number by which the records name a span of the tree of record `index`:
/// `part` 0 is the tree's own span (a group's whole), 1 and 2 a group's
/// opening and closing delimiters. Number 0 is the call site.
fn span_number(index: usize, part: usize) -> u32 {
    (3 * index + 1 + part) as u32
}

impl Flattened {
    fn new(arguments: TokenStream) -> Flattened {
        let top = arguments.into_iter();
        // The compiler hands over each level whole, so its length is known.
        let count = top.size_hint().0;
        let mut flat = Flattened {
            records: Vec::with_capacity(count),
            text: String::with_capacity(count * TEXT_PER_TREE),
            trees: Vec::with_capacity(count),
        };
        // The trees still to read at the current level, and for each group
        // being read the trees left at the level around it and the index of
        // the group's record. Flat arguments never touch the stack.
        let mut level = top;
        let mut open: Vec<(proc_macro::token_stream::IntoIter, usize)> = Vec::new();
        loop {
            let tree = match level.next() {
                Some(tree) => tree,
                None => match open.pop() {
                    Some((outer, index)) => {
                        let size = flat.records.len() - index - 1;
                        flat.records[index].group_size = size as u32;
                        level = outer;
                        continue;
                    }
                    None => break,
                },
            };
            let index = flat.records.len();
            let mut record = abi::Record {
                span: span_number(index, 0),
                ..abi::Record::default()
            };
            match &tree {
                TokenTree::Group(group) => {
                    record.kind = abi::RECORD_GROUP;
                    record.span_open = span_number(index, 1);
                    record.span_close = span_number(index, 2);
                    record.delimiter = match group.delimiter() {
                        Delimiter::Parenthesis => abi::DELIMITER_PARENTHESIS,
                        Delimiter::Brace => abi::DELIMITER_BRACE,
                        Delimiter::Bracket => abi::DELIMITER_BRACKET,
                        Delimiter::None => abi::DELIMITER_NONE,
                    };
                    let contents = group.stream().into_iter();
                    let inside = contents.size_hint().0;
                    flat.records.reserve(inside + 1);
                    flat.trees.reserve(inside + 1);
                    let outer = std::mem::replace(&mut level, contents);
                    open.push((outer, index));
                }
                TokenTree::Punct(punct) => {
                    record.kind = abi::RECORD_PUNCT;
                    record.ch = punct.as_char() as u32;
                    record.joint = (punct.spacing() == Spacing::Joint) as u32;
                }
                TokenTree::Ident(ident) => {
                    record.kind = abi::RECORD_IDENT;
                    flat.text_of(&mut record, ident);
                }
                TokenTree::Literal(literal) => {
                    record.kind = abi::RECORD_LITERAL;
                    flat.text_of(&mut record, literal);
                }
            }
            flat.records.push(record);
            flat.trees.push(tree);
        }
        // Span numbers stay below the answers' mixed-site bit.
        assert!(
            3 * flat.trees.len() < abi::SPAN_MIXED_SITE as usize,
            "internal error: too many argument tokens"
        );
        flat
    }

    /// Appends the printed form of `token` to the texts, with no string of
    /// its own in between.
    fn text_of(&mut self, record: &mut abi::Record, token: &dyn fmt::Display) {
        record.text_offset = self.text.len();
        write!(self.text, "{}", token).expect("writing to a string cannot fail");
        record.text_length = self.text.len() - record.text_offset;
    }

    fn as_tokens(&self) -> abi::Tokens {
        abi::Tokens {
            records: self.records.as_ptr(),
            record_count: self.records.len(),
            text: self.text.as_ptr().cast(),
            text_length: self.text.len(),
        }
    }
}

/// An answer of the core, released when dropped.
struct Answer(*mut abi::Answer);

impl Answer {
    fn records(&self) -> &[abi::Record] {
        // SAFETY: the core's answer holds `record_count` records (or none).
        unsafe {
            let tokens = &(*self.0).tokens;
            if tokens.record_count == 0 {
                return &[];
            }
            slice::from_raw_parts(tokens.records, tokens.record_count)
        }
    }

    /// The texts of all records, checked as UTF-8 once.
    fn text(&self) -> &str {
        // SAFETY: the core's text buffer is `text_length` bytes (or none).
        let bytes = unsafe {
            let tokens = &(*self.0).tokens;
            if tokens.text_length == 0 {
                return "";
            }
            slice::from_raw_parts(tokens.text.cast::<u8>(), tokens.text_length)
        };
        str::from_utf8(bytes).expect("the core answers in UTF-8")
    }

    fn message(&self) -> &str {
        // SAFETY: the core's message is `message_length` bytes.
        let bytes = unsafe {
            let answer = &*self.0;
            if answer.message_length == 0 {
                return "";
            }
            slice::from_raw_parts(answer.message.cast::<u8>(), answer.message_length)
        };
        str::from_utf8(bytes).unwrap_or("internal error")
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        // SAFETY: the answer came from the core and is released once.
        unsafe { abi::sulnor_annotate_answer_free(self.0) }
    }
}

/// The spans that the records' numbers name, asked of the compiler when used.
struct Spans<'a> {
    trees: &'a [TokenTree],
    call_site: Span,
    /// The last number asked for and its span: the tokens of one compile
    /// error share their spans, so each costs the compiler's bridge once.
    last: Cell<Option<(u32, Span)>>,
}

impl<'a> Spans<'a> {
    fn of(trees: &'a [TokenTree]) -> Spans<'a> {
        Spans {
            trees,
            call_site: Span::call_site(),
            last: Cell::new(None),
        }
    }

    fn get(&self, number: u32) -> Span {
        if let Some((last, span)) = self.last.get() {
            if last == number {
                return span;
            }
        }
        let place = self.place(number & !abi::SPAN_MIXED_SITE);
        let span = if number & abi::SPAN_MIXED_SITE == 0 {
            place
        } else {
            place.resolved_at(Span::mixed_site())
        };
        self.last.set(Some((number, span)));
        span
    }

    /// The span a number names, the mixed-site bit aside.
    fn place(&self, number: u32) -> Span {
        if number == 0 {
            return self.call_site;
        }
        let index = (number - 1) as usize / 3;
        match ((number - 1) % 3, self.trees.get(index)) {
            (0, Some(tree)) => tree.span(),
            (1, Some(TokenTree::Group(group))) => group.span_open(),
            (2, Some(TokenTree::Group(group))) => group.span_close(),
            _ => panic!(
                "internal error: span number {} in the answer names no span",
                number
            ),
        }
    }

    /// The span to set on a token made without one, or nothing for the call
    /// site: such a token carries it already, and setting it again would only
    /// cost a call into the compiler.
    fn to_set(&self, number: u32) -> Option<Span> {
        if number == 0 {
            None
        } else {
            Some(self.get(number))
        }
    }
}

/// The answer's records as compiler tokens, the item put back where the answer
/// marks it.
fn rebuild(answer: &Answer, spans: &Spans, item: TokenStream) -> TokenStream {
    let records = answer.records();
    let text = answer.text();
    let text_of = |record: &abi::Record| {
        text.get(record.text_offset..record.text_offset + record.text_length)
            .expect("the core answers in UTF-8")
    };
    // The trees made and not yet placed in a stream: those of the top level,
    // then those of each open group in turn. One vector for all of them, so
    // that a group costs no allocation of its own.
    let mut trees: Vec<TokenTree> = Vec::with_capacity(records.len());
    // The trees before the item, once the item's record is read.
    let mut before_item: Option<TokenStream> = None;
    // Open groups: the group's record, where its contents start in `trees`,
    // and the index one past its contents in `records`.
    let mut open: Vec<(&abi::Record, usize, usize)> = Vec::new();
    // One past the contents of the innermost open group. Plain integers
    // rather than iterator adapters: this loop runs at opt-level 0 for users.
    let mut group_end = usize::MAX;
    let mut index = 0;
    loop {
        while index == group_end {
            let (record, first, _) = open.pop().expect("an open group");
            group_end = match open.last() {
                Some(group) => group.2,
                None => usize::MAX,
            };
            let contents: TokenStream = trees.drain(first..).collect();
            let mut group = Group::new(delimiter_of(record.delimiter), contents);
            if let Some(span) = spans.to_set(record.span) {
                group.set_span(span);
            }
            trees.push(TokenTree::Group(group));
        }
        if index == records.len() {
            break;
        }
        let record = &records[index];
        index += 1;
        match record.kind {
            abi::RECORD_GROUP => {
                group_end = index + record.group_size as usize;
                open.push((record, trees.len(), group_end));
            }
            abi::RECORD_PUNCT => {
                let ch = char::from_u32(record.ch).expect("the core answers with characters");
                let spacing = if record.joint != 0 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(ch, spacing);
                if let Some(span) = spans.to_set(record.span) {
                    punct.set_span(span);
                }
                trees.push(TokenTree::Punct(punct));
            }
            abi::RECORD_IDENT => {
                let text = text_of(record);
                let span = spans.get(record.span);
                let ident = match text.strip_prefix("r#") {
                    Some(raw) => Ident::new_raw(raw, span),
                    None => Ident::new(text, span),
                };
                trees.push(TokenTree::Ident(ident));
            }
            abi::RECORD_LITERAL => {
                let mut literal = Literal::string(text_of(record));
                if let Some(span) = spans.to_set(record.span) {
                    literal.set_span(span);
                }
                trees.push(TokenTree::Literal(literal));
            }
            abi::RECORD_ITEM => {
                assert!(
                    open.is_empty() && before_item.is_none(),
                    "internal error: the answer places the item inside a group or twice"
                );
                before_item = Some(trees.drain(..).collect());
            }
            kind => panic!("internal error: unknown record kind {} in the answer", kind),
        }
    }
    // No entry puts anything after the item; collecting nothing would still
    // cost a pass through the generic collection code at opt-level 0.
    let after_item = if trees.is_empty() {
        TokenStream::new()
    } else {
        trees.into_iter().collect()
    };
    match before_item {
        Some(before_item) => [before_item, item, after_item].into_iter().collect(),
        // Every entry places the item; should one not, the item still survives.
        None => [after_item, item].into_iter().collect(),
    }
}

fn delimiter_of(code: u32) -> Delimiter {
    match code {
        abi::DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
        abi::DELIMITER_BRACE => Delimiter::Brace,
        abi::DELIMITER_BRACKET => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}
