//! Attributes that expand through the library's own adapter and boundary, but
//! into entries of this crate's own: two fail as only an internal error can,
//! by throwing, and two answer with what no annotation of the library does.
//!
//! - `#[sulnor_fault_probe::standard]`: a standard exception with a message.
//! - `#[sulnor_fault_probe::nonstandard]`: an exception of another type.
//! - `#[sulnor_fault_probe::every_shape]`: succeeds with an answer that holds
//!   every shape of tree the adapter rebuilds (see `cpp/test_entries.cc`).
//! - `#[sulnor_fault_probe::echo(…)]`: a compile error whose message
//!   describes the records the arguments crossed the C ABI as.
//! - `#[sulnor_fault_probe::text_not_utf8]`: an answer with a text that is
//!   not UTF-8, which only a faulty core would give.

// The adapter as the library compiles it; the library's own entry table is
// not used here.
#[allow(dead_code)]
#[path = "../../../src/host/mod.rs"]
mod host;

use proc_macro::TokenStream;

extern "C" {
    /// Defined in `cpp/test_entries.cc`, with the ABI of the core's expand.
    fn sulnor_fault_expand(
        entry: u32,
        arguments: *const host::abi::Tokens,
        answer: *mut *mut host::abi::Answer,
    ) -> u32;
}

const STANDARD: u32 = 0;
const NONSTANDARD: u32 = 1;
const EVERY_SHAPE: u32 = 2;
const ECHO: u32 = 3;
const TEXT_NOT_UTF8: u32 = 4;

#[proc_macro_attribute]
pub fn standard(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand_with(sulnor_fault_expand, STANDARD, arguments, item)
}

#[proc_macro_attribute]
pub fn nonstandard(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand_with(sulnor_fault_expand, NONSTANDARD, arguments, item)
}

#[proc_macro_attribute]
pub fn every_shape(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand_with(sulnor_fault_expand, EVERY_SHAPE, arguments, item)
}

#[proc_macro_attribute]
pub fn echo(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand_with(sulnor_fault_expand, ECHO, arguments, item)
}

#[proc_macro_attribute]
pub fn text_not_utf8(arguments: TokenStream, item: TokenStream) -> TokenStream {
    host::expand_with(sulnor_fault_expand, TEXT_NOT_UTF8, arguments, item)
}
