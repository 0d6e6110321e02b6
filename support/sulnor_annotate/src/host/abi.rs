//! The C ABI of the C++ core, as declared in `sulnor_abi.h`.

use std::os::raw::c_char;

pub const RECORD_GROUP: u32 = 0;
pub const RECORD_IDENT: u32 = 1;
pub const RECORD_PUNCT: u32 = 2;
pub const RECORD_LITERAL: u32 = 3;
pub const RECORD_ITEM: u32 = 4;

pub const DELIMITER_PARENTHESIS: u32 = 0;
pub const DELIMITER_BRACE: u32 = 1;
pub const DELIMITER_BRACKET: u32 = 2;
pub const DELIMITER_NONE: u32 = 3;

pub const STATUS_OK: u32 = 0;
pub const STATUS_INTERNAL_ERROR: u32 = 1;
pub const STATUS_FAILED: u32 = 2;

/// Set in a span number of an answer: the span is to resolve names as the
/// library's own code does (mixed-site), at the position of the number
/// without this bit.
pub const SPAN_MIXED_SITE: u32 = 0x8000_0000;

#[repr(C)]
#[derive(Clone, Copy, Default)]
pub struct Record {
    pub kind: u32,
    pub span: u32,
    pub span_open: u32,
    pub span_close: u32,
    pub delimiter: u32,
    pub group_size: u32,
    pub ch: u32,
    pub joint: u32,
    pub text_offset: usize,
    pub text_length: usize,
}

#[repr(C)]
pub struct Tokens {
    pub records: *const Record,
    pub record_count: usize,
    pub text: *const c_char,
    pub text_length: usize,
}

#[repr(C)]
pub struct Answer {
    pub tokens: Tokens,
    pub message: *const c_char,
    pub message_length: usize,
}

// The layout that `sulnor_abi.h` asserts, checked here at compile time: each
// record is written with every field holding its own number and read back as
// bytes at the offset the header states. A byte probe, because
// `std::mem::offset_of!` needs Rust 1.77 and the crate builds on 1.63. The
// helpers live inside the check: rustc 1.63 counts no use from a `const _` as
// a use, and would call them dead code.
const _: () = {
    const WORD: usize = std::mem::size_of::<usize>();

    const fn u32_at(bytes: &[u8], offset: usize) -> u32 {
        u32::from_ne_bytes([
            bytes[offset],
            bytes[offset + 1],
            bytes[offset + 2],
            bytes[offset + 3],
        ])
    }

    const fn word_at(bytes: &[u8], offset: usize) -> usize {
        let mut word = [0u8; WORD];
        let mut i = 0;
        while i < WORD {
            word[i] = bytes[offset + i];
            i += 1;
        }
        usize::from_ne_bytes(word)
    }

    let record = Record {
        kind: 1,
        span: 2,
        span_open: 3,
        span_close: 4,
        delimiter: 5,
        group_size: 6,
        ch: 7,
        joint: 8,
        text_offset: 9,
        text_length: 10,
    };
    assert!(std::mem::size_of::<Record>() == 32 + 2 * WORD);
    // SAFETY: a record has no padding (the size above), so every byte is set.
    let bytes: [u8; 32 + 2 * WORD] = unsafe { std::mem::transmute(record) };
    let mut field = 0;
    while field < 8 {
        assert!(u32_at(&bytes, 4 * field) == field as u32 + 1);
        field += 1;
    }
    assert!(word_at(&bytes, 32) == 9);
    assert!(word_at(&bytes, 32 + WORD) == 10);

    // The pointers are null and every length names its own place.
    let answer = Answer {
        tokens: Tokens {
            records: std::ptr::null(),
            record_count: 2,
            text: std::ptr::null(),
            text_length: 4,
        },
        message: std::ptr::null(),
        message_length: 6,
    };
    assert!(std::mem::size_of::<Tokens>() == 4 * WORD);
    assert!(std::mem::size_of::<Answer>() == 6 * WORD);
    // SAFETY: an answer is six words without padding (the sizes above).
    let words: [usize; 6] = unsafe { std::mem::transmute(answer) };
    let mut field = 0;
    while field < 6 {
        assert!(words[field] == if field % 2 == 0 { 0 } else { field + 1 });
        field += 1;
    }
};

/// The signature of `sulnor_annotate_expand`; test crates pass their own.
pub type ExpandFn = unsafe extern "C" fn(u32, *const Tokens, *mut *mut Answer) -> u32;

extern "C" {
    pub fn sulnor_annotate_expand(
        entry: u32,
        arguments: *const Tokens,
        answer: *mut *mut Answer,
    ) -> u32;
    pub fn sulnor_annotate_answer_free(answer: *mut Answer);
}
