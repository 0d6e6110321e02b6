//! Compares the C++ string-literal writer with the compiler's own
//! `proc_macro::Literal::string`, one text per class of character.
//!
//! `compare_written_forms!()` writes every well-formed value of the table of
//! written forms (tests/written_forms.txt) both ways. It expands to nothing
//! when each difference is one that `KNOWN_DIFFERENCES` lists for the compiler
//! at hand, and otherwise to one `compile_error!` per unexpected difference
//! and per listed difference that no longer occurs.
//!
//! `cargo test` runs it (`tests/written_forms.rs`): it builds this crate with
//! the compiler under test, in a target directory of that toolchain's own (a
//! proc-macro library loads only into the compiler that built it), and
//! compiles `fixture.rs` against it, which succeeds when the two writers agree
//! on every text but the known differences.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::os::raw::c_char;

extern "C" {
    fn sulnor_probe_write_string_literal(
        text: *const c_char,
        text_length: usize,
        out: *mut c_char,
        out_capacity: usize,
    ) -> usize;
}

/// The table of written forms that the C++ writer's unit test reads too: one
/// case per class of the written form, its texts chosen so that their classes
/// are the same in every Unicode version since 14.0, except where
/// `KNOWN_DIFFERENCES` says otherwise.
const WRITTEN_FORMS: &str = include_str!("../../written_forms.txt");

/// A case of the table whose value is well-formed UTF-8; the others are only
/// for the C++ writer, since `Literal::string` takes a `str`.
struct Case {
    label: String,
    text: String,
}

/// The value of a quoted field in the table's notation (described in the
/// table's header) and what follows it, or `None` when it is malformed.
fn quoted_value(field: &str) -> Option<(Vec<u8>, &str)> {
    let bytes = field.as_bytes();
    if bytes.first() != Some(&b'"') {
        return None;
    }
    let mut value = Vec::new();
    let mut i = 1;
    while i < bytes.len() {
        match bytes[i] {
            b'"' => return Some((value, &field[i + 1..])),
            b'\\' => {
                let escape = *bytes.get(i + 1)?;
                i += 2;
                match escape {
                    b'"' | b'\\' => value.push(escape),
                    b'0' => value.push(0),
                    b't' => value.push(b'\t'),
                    b'n' => value.push(b'\n'),
                    b'r' => value.push(b'\r'),
                    b'x' => {
                        let digits = field.get(i..i + 2)?;
                        value.push(u8::from_str_radix(digits, 16).ok()?);
                        i += 2;
                    }
                    b'u' if bytes.get(i) == Some(&b'{') => {
                        let close = i + field[i..].find('}')?;
                        let code_point = u32::from_str_radix(&field[i + 1..close], 16).ok()?;
                        let mut buffer = [0; 4];
                        value.extend_from_slice(
                            char::from_u32(code_point)?
                                .encode_utf8(&mut buffer)
                                .as_bytes(),
                        );
                        i = close + 1;
                    }
                    _ => return None,
                }
            }
            byte => {
                value.push(byte);
                i += 1;
            }
        }
    }
    None
}

/// The well-formed cases of the table, or the message for its first
/// malformed line.
fn cases() -> Result<Vec<Case>, String> {
    const SEPARATOR: &str = " | ";
    let mut cases = Vec::new();
    for (number, line) in WRITTEN_FORMS.lines().enumerate() {
        if line.is_empty() || line.starts_with('#') {
            continue;
        }
        let parsed = line.find(SEPARATOR).and_then(|label_end| {
            let (value, rest) = quoted_value(&line[label_end + SEPARATOR.len()..])?;
            rest.strip_prefix(SEPARATOR)?;
            Some((&line[..label_end], value))
        });
        match parsed {
            Some((label, value)) => {
                if let Ok(text) = String::from_utf8(value) {
                    cases.push(Case {
                        label: label.to_string(),
                        text,
                    });
                }
            }
            None => {
                return Err(format!(
                    "tests/written_forms.txt:{}: not `label | \"value\" | written form`",
                    number + 1
                ))
            }
        }
    }
    Ok(cases)
}

/// A text that a range of compilers writes otherwise than the C++ writer.
struct KnownDifference {
    /// The minor versions of rustc 1.x concerned, both ends included.
    first_minor: u32,
    last_minor: u32,
    text: &'static str,
    /// What those compilers write.
    rustc_form: &'static str,
}

/// Measured with rustc 1.63.0 (Debian), 1.95.0 (stable) and 1.97.0-nightly.
/// Where a range reaches into versions between those, its end there is a
/// guess: a toolchain that behaves otherwise reports the entry as wrong.
const KNOWN_DIFFERENCES: &[KnownDifference] = &[
    // The halfwidth sound marks are Grapheme_Extend, and every measured rustc
    // escapes them; the C++ writer keeps them as they are.
    KnownDifference {
        first_minor: 63,
        last_minor: u32::MAX,
        text: "\u{ff9e}",
        rustc_form: "\"\\u{ff9e}\"",
    },
    KnownDifference {
        first_minor: 63,
        last_minor: u32::MAX,
        text: "\u{ff9f}",
        rustc_form: "\"\\u{ff9f}\"",
    },
    KnownDifference {
        first_minor: 63,
        last_minor: u32::MAX,
        text: "\u{ff76}\u{ff9e}",
        rustc_form: "\"\u{ff76}\\u{ff9e}\"",
    },
    // rustc escapes no Default_Ignorable_Code_Point as such, only those that
    // are also of another escaped class; the letters U+115F, U+1160, U+3164
    // and U+FFA0 are Default_Ignorable and nothing else, so rustc prints them
    // (U+115F stands for them here).
    KnownDifference {
        first_minor: 63,
        last_minor: u32::MAX,
        text: "\u{115f}",
        rustc_form: "\"\u{115f}\"",
    },
    // Assigned in Unicode 15.0; rustc 1.63 has older tables and escapes it.
    KnownDifference {
        first_minor: 63,
        last_minor: 63,
        text: "\u{31350}\u{323af}",
        rustc_form: "\"\\u{31350}\\u{323af}\"",
    },
    // Assigned in Unicode 15.1, unassigned in the C++ writer's 15.0 tables;
    // rustc with newer tables prints it.
    KnownDifference {
        first_minor: 95,
        last_minor: u32::MAX,
        text: "\u{2ffc}",
        rustc_form: "\"\u{2ffc}\"",
    },
];

/// The written form of `text` by the C++ writer.
fn cpp_written_form(text: &str) -> String {
    let mut buffer: Vec<u8> = vec![0; text.len() + 2];
    loop {
        // SAFETY: both pointers are valid for the lengths passed, and the
        // shim writes at most `buffer.len()` bytes.
        let length = unsafe {
            sulnor_probe_write_string_literal(
                text.as_ptr() as *const c_char,
                text.len(),
                buffer.as_mut_ptr() as *mut c_char,
                buffer.len(),
            )
        };
        if length <= buffer.len() {
            buffer.truncate(length);
            return String::from_utf8(buffer).expect("the C++ writer writes UTF-8");
        }
        buffer.resize(length, 0);
    }
}

/// `text` as a list of code points, for messages.
fn describe(text: &str) -> String {
    if text.is_empty() {
        return "the empty text".to_string();
    }
    let code_points: Vec<String> = text
        .chars()
        .map(|c| format!("U+{:04X}", c as u32))
        .collect();
    code_points.join(" ")
}

/// The minor version in `rustc 1.95.0 (…)` or `rustc 1.97.0-nightly (…)`.
fn rustc_minor(version: &str) -> Option<u32> {
    let number = version.split_whitespace().nth(1)?;
    let mut parts = number.split('.');
    if parts.next()? != "1" {
        return None;
    }
    parts.next()?.parse().ok()
}

/// The message for each disagreement between the two writers that the table
/// of known differences does not account for, in the order of the cases.
fn unexpected_differences(cases: &[Case], version: &str, minor: u32) -> Vec<String> {
    let mut messages = Vec::new();
    for known in KNOWN_DIFFERENCES {
        if !cases.iter().any(|case| case.text == known.text) {
            messages.push(format!(
                "known difference for {}, which is not among the compared texts",
                describe(known.text)
            ));
        }
    }
    for case in cases {
        let text = case.text.as_str();
        let rustc_form = Literal::string(text).to_string();
        let cpp_form = cpp_written_form(text);
        let known = KNOWN_DIFFERENCES.iter().find(|known| {
            known.text == text && (known.first_minor..=known.last_minor).contains(&minor)
        });
        let described = format!("{} ({})", case.label, describe(text));
        match known {
            None if rustc_form != cpp_form => messages.push(format!(
                "{}: {} writes {} but the C++ writer writes {}",
                described, version, rustc_form, cpp_form
            )),
            Some(known) if rustc_form == cpp_form => messages.push(format!(
                "{}: the known difference no longer occurs: {} writes {} like the C++ writer, \
                 not {}",
                described, version, rustc_form, known.rustc_form
            )),
            Some(known) if rustc_form != known.rustc_form => messages.push(format!(
                "{}: {} writes {}, the known difference says {}, the C++ writer writes {}",
                described, version, rustc_form, known.rustc_form, cpp_form
            )),
            _ => {}
        }
    }
    messages
}

/// `compile_error!("message");`
fn compile_error(message: &str) -> TokenStream {
    let span = Span::call_site();
    let message = TokenTree::Literal(Literal::string(message));
    let trees = vec![
        TokenTree::Ident(Ident::new("compile_error", span)),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, message.into())),
        TokenTree::Punct(Punct::new(';', Spacing::Alone)),
    ];
    trees.into_iter().collect()
}

/// Expands to nothing when the C++ writer and this compiler agree on every
/// text but the known differences; otherwise to one `compile_error!` per
/// disagreement. Takes no arguments.
#[proc_macro]
pub fn compare_written_forms(input: TokenStream) -> TokenStream {
    if !input.is_empty() {
        return compile_error("`compare_written_forms!` takes no arguments");
    }
    let version = env!("SULNOR_PROBE_RUSTC_VERSION");
    let minor = match rustc_minor(version) {
        Some(minor) => minor,
        None => return compile_error(&format!("cannot read the rustc version `{}`", version)),
    };
    let cases = match cases() {
        Ok(cases) => cases,
        Err(message) => return compile_error(&message),
    };
    unexpected_differences(&cases, version, minor)
        .iter()
        .map(|message| compile_error(message))
        .collect()
}
