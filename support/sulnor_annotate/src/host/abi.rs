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
