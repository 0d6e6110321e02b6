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
use std::cell::{Cell, RefCell};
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
    text: Texts,
    trees: Vec<TokenTree>,
}

/// The number by which the records name a span of the tree of record `index`:
/// `part` 0 is the tree's own span (a group's whole), 1 and 2 a group's
/// opening and closing delimiters. Number 0 is the call site.
fn span_number(index: usize, part: usize) -> u32 {
    (3 * index + 1 + part) as u32
}

impl Flattened {
    /// Reads the argument trees in record order, each group before its
    /// contents, in one loop with an explicit stack: any depth of nesting
    /// costs no stack of the compiler's.
    fn new(arguments: TokenStream) -> Flattened {
        let top = arguments.into_iter();
        // The compiler hands over each level whole, so its length is known.
        let mut flat = Flattened::with_room(top.size_hint().0);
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
                        flat.close_group(index);
                        level = outer;
                        continue;
                    }
                    None => break,
                },
            };
            if let TokenTree::Group(group) = &tree {
                let contents = group.stream().into_iter();
                flat.make_room(contents.size_hint().0);
                open.push((std::mem::replace(&mut level, contents), flat.records.len()));
            }
            flat.push(tree);
        }
        // Span numbers stay below the answers' mixed-site bit.
        assert!(
            3 * flat.trees.len() < abi::SPAN_MIXED_SITE as usize,
            "internal error: too many argument tokens"
        );
        flat
    }

    fn with_room(trees: usize) -> Flattened {
        Flattened {
            records: Vec::with_capacity(trees),
            text: Texts(Vec::with_capacity(trees * TEXT_PER_TREE)),
            trees: Vec::with_capacity(trees),
        }
    }

    /// Room for the trees of a group about to be read, the group's own
    /// included.
    fn make_room(&mut self, trees: usize) {
        self.records.reserve(trees + 1);
        self.trees.reserve(trees + 1);
    }

    /// Appends `tree`'s record and the tree itself; a group's size is set
    /// once its contents are read.
    fn push(&mut self, tree: TokenTree) {
        let index = self.records.len();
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
            }
            TokenTree::Punct(punct) => {
                record.kind = abi::RECORD_PUNCT;
                record.ch = punct.as_char() as u32;
                record.joint = (punct.spacing() == Spacing::Joint) as u32;
            }
            TokenTree::Ident(ident) => {
                record.kind = abi::RECORD_IDENT;
                self.append_printed_text(&mut record, ident);
            }
            TokenTree::Literal(literal) => {
                record.kind = abi::RECORD_LITERAL;
                self.append_printed_text(&mut record, literal);
            }
        }
        self.records.push(record);
        self.trees.push(tree);
    }

    /// Sets the size of the group of record `index`, all of whose contents
    /// are read.
    fn close_group(&mut self, index: usize) {
        self.records[index].group_size = (self.records.len() - index - 1) as u32;
    }

    /// Appends the printed form of `token` to the texts, with no string of
    /// its own in between, and points `record` at it.
    fn append_printed_text(&mut self, record: &mut abi::Record, token: &dyn fmt::Display) {
        record.text_offset = self.text.0.len();
        write!(self.text, "{}", token).expect("writing to a vector cannot fail");
        record.text_length = self.text.0.len() - record.text_offset;
    }

    fn as_tokens(&self) -> abi::Tokens {
        abi::Tokens {
            records: self.records.as_ptr(),
            record_count: self.records.len(),
            text: self.text.0.as_ptr().cast(),
            text_length: self.text.0.len(),
        }
    }
}

/// The texts of the argument tokens, back to back, as the compiler prints
/// them. A literal comes in pieces, most of them one byte or none (its quotes,
/// its empty suffix): such a piece is pushed or skipped, which at opt-level 0
/// costs a fraction of a copy.
struct Texts(Vec<u8>);

impl fmt::Write for Texts {
    fn write_str(&mut self, piece: &str) -> fmt::Result {
        match piece.as_bytes() {
            [] => {}
            [byte] => self.0.push(*byte),
            bytes => self.0.extend_from_slice(bytes),
        }
        Ok(())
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

    /// The texts of all records, back to back.
    fn text(&self) -> &[u8] {
        // SAFETY: the core's text buffer is `text_length` bytes (or none).
        unsafe {
            let tokens = &(*self.0).tokens;
            if tokens.text_length == 0 {
                return &[];
            }
            slice::from_raw_parts(tokens.text.cast::<u8>(), tokens.text_length)
        }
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
    let mut top = Level {
        maker: &TreeMaker {
            records,
            text: utf8(answer.text()),
            spans,
            last_ident: RefCell::new(None),
        },
        next: 0,
        end: records.len(),
        top: true,
        item_placed: false,
    };
    // The trees before the item, or all of them should an entry not place
    // the item: it still survives.
    let mut stream: TokenStream = top.by_ref().collect();
    stream.extend(Some(item));
    // No entry puts anything after the item; collecting nothing would still
    // cost a pass through the generic collection code at opt-level 0.
    if top.next < top.end {
        stream.extend(top);
    }
    stream
}

/// Makes the trees of an answer from its records, texts and spans.
struct TreeMaker<'a> {
    records: &'a [abi::Record],
    /// The texts of all records, checked as UTF-8 at once.
    text: &'a str,
    spans: &'a Spans<'a>,
    /// The last identifier made, with its text and span number: every
    /// attribute of an answer starts with the same `doc`, and a copy of an
    /// identifier is free where making one interns its text.
    last_ident: RefCell<Option<(&'a str, u32, Ident)>>,
}

/// The trees of one level of an answer, made from `records[next..end]` as
/// the compiler collects them: a group collects its contents as a level of
/// its own. The core's answers nest only a few groups deep, so a level each
/// costs little stack, and no tree waits in a vector of ours. The top level
/// pauses at the item.
struct Level<'a> {
    maker: &'a TreeMaker<'a>,
    next: usize,
    end: usize,
    top: bool,
    item_placed: bool,
}

impl Iterator for Level<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.next == self.end {
            return None;
        }
        let record = &self.maker.records[self.next];
        self.next += 1;
        let tree = match record.kind {
            abi::RECORD_GROUP => TokenTree::Group(self.group(record)),
            abi::RECORD_PUNCT => TokenTree::Punct(self.maker.punct(record)),
            abi::RECORD_IDENT => TokenTree::Ident(self.maker.ident(record)),
            abi::RECORD_LITERAL => TokenTree::Literal(self.maker.literal(record)),
            abi::RECORD_ITEM => {
                assert!(
                    self.top && !self.item_placed,
                    "internal error: the answer places the item inside a group or twice"
                );
                self.item_placed = true;
                return None;
            }
            kind => panic!("internal error: unknown record kind {} in the answer", kind),
        };
        Some(tree)
    }
}

impl Level<'_> {
    /// The group of `record`, its contents read from the records after it.
    fn group(&mut self, record: &abi::Record) -> Group {
        let end = self.next + record.group_size as usize;
        assert!(
            end <= self.end,
            "internal error: a group of the answer runs past the group around it"
        );
        let contents: TokenStream = Level {
            maker: self.maker,
            next: self.next,
            end,
            top: false,
            item_placed: false,
        }
        .collect();
        self.next = end;
        let mut group = Group::new(delimiter_of(record.delimiter), contents);
        if let Some(span) = self.maker.spans.to_set(record.span) {
            group.set_span(span);
        }
        group
    }
}

impl<'a> TreeMaker<'a> {
    fn punct(&self, record: &abi::Record) -> Punct {
        let ch = match char::from_u32(record.ch) {
            Some(ch) => ch,
            None => panic!("internal error: a punct of the answer is no character"),
        };
        let spacing = if record.joint != 0 {
            Spacing::Joint
        } else {
            Spacing::Alone
        };
        let mut punct = Punct::new(ch, spacing);
        if let Some(span) = self.spans.to_set(record.span) {
            punct.set_span(span);
        }
        punct
    }

    fn ident(&self, record: &abi::Record) -> Ident {
        let text = self.text_in_answer(record);
        let mut last = self.last_ident.borrow_mut();
        if let Some((last_text, last_span, ident)) = &*last {
            if *last_span == record.span && *last_text == text {
                return ident.clone();
            }
        }
        let span = self.spans.get(record.span);
        let ident = match text.as_bytes() {
            [b'r', b'#', ..] => Ident::new_raw(&text[2..], span),
            _ => Ident::new(text, span),
        };
        *last = Some((text, record.span, ident.clone()));
        ident
    }

    /// A string literal whose value is the record's text.
    fn literal(&self, record: &abi::Record) -> Literal {
        let mut literal = Literal::string(self.text_in_answer(record));
        if let Some(span) = self.spans.to_set(record.span) {
            literal.set_span(span);
        }
        literal
    }

    /// The text that `record` points at in the answer's texts.
    fn text_in_answer(&self, record: &abi::Record) -> &'a str {
        let start = record.text_offset;
        let end = match start.checked_add(record.text_length) {
            Some(end) if end <= self.text.len() => end,
            _ => panic!("internal error: a text of the answer lies outside its text buffer"),
        };
        // A text that starts or ends inside a character is not UTF-8 by
        // itself.
        match self.text.get(start..end) {
            Some(text) => text,
            None => not_utf8(),
        }
    }
}

/// The answer's texts, which the core writes as UTF-8.
fn utf8(bytes: &[u8]) -> &str {
    match str::from_utf8(bytes) {
        Ok(text) => text,
        Err(_) => not_utf8(),
    }
}

fn not_utf8() -> ! {
    panic!("internal error: a text of the answer is not UTF-8")
}

fn delimiter_of(code: u32) -> Delimiter {
    match code {
        abi::DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
        abi::DELIMITER_BRACE => Delimiter::Brace,
        abi::DELIMITER_BRACKET => Delimiter::Bracket,
        abi::DELIMITER_NONE => Delimiter::None,
        code => panic!("internal error: unknown delimiter {} in the answer", code),
    }
}
