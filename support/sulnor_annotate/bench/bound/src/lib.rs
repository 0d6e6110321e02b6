//! Benchmark lower bound: the library's doc attributes for valid arguments,
//! made with as few compiler calls as the output allows, nothing checked.
//!
//! Values are taken between the quotation marks of each literal as written;
//! the benchmark's values hold no escapes, so that is their decoded value.
//! Wrong arguments are not detected.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Appends `#[doc = "SULNOR_ANNOTATE: key=value"]`.
fn push_doc(out: &mut Vec<TokenTree>, key: &str, value: &str) {
    let text = format!("SULNOR_ANNOTATE: {}={}", key, value);
    let inner: TokenStream = vec![
        TokenTree::Ident(Ident::new("doc", Span::call_site())),
        TokenTree::Punct(Punct::new('=', Spacing::Alone)),
        TokenTree::Literal(Literal::string(&text)),
    ]
    .into_iter()
    .collect();
    out.push(TokenTree::Punct(Punct::new('#', Spacing::Alone)));
    out.push(TokenTree::Group(Group::new(Delimiter::Bracket, inner)));
}

/// The text between the quotation marks of a plain string literal.
fn quoted(literal: &Literal) -> String {
    let written = literal.to_string();
    written[1..written.len() - 1].to_string()
}

/// The `key = "value"` pairs of the arguments, read in one pass.
fn pairs(arguments: TokenStream) -> Vec<(String, String)> {
    let mut pairs = Vec::new();
    let mut key = String::new();
    for tree in arguments {
        match tree {
            TokenTree::Ident(ident) => key = ident.to_string(),
            TokenTree::Literal(literal) => pairs.push((std::mem::take(&mut key), quoted(&literal))),
            _ => {}
        }
    }
    pairs
}

/// The attributes followed by the item.
fn finish(attributes: Vec<TokenTree>, item: TokenStream) -> TokenStream {
    let attributes: TokenStream = attributes.into_iter().collect();
    vec![attributes, item].into_iter().collect()
}

fn key_values(arguments: TokenStream, item: TokenStream, extra_key: Option<&str>) -> TokenStream {
    let mut out = Vec::new();
    for (key, value) in pairs(arguments) {
        push_doc(&mut out, &key, &value);
    }
    if let Some(key) = extra_key {
        push_doc(&mut out, key, "");
    }
    finish(out, item)
}

fn marker(name: &str, arguments: TokenStream, item: TokenStream) -> TokenStream {
    drop(arguments);
    let mut out = Vec::new();
    push_doc(&mut out, name, "");
    finish(out, item)
}

#[proc_macro_attribute]
pub fn cpp_layout_equivalent(arguments: TokenStream, item: TokenStream) -> TokenStream {
    key_values(arguments, item, None)
}

#[proc_macro_attribute]
pub fn cpp_specialization(arguments: TokenStream, item: TokenStream) -> TokenStream {
    key_values(arguments, item, Some("specializes_cpp_type"))
}

#[proc_macro_attribute]
pub fn cpp_convertible(arguments: TokenStream, item: TokenStream) -> TokenStream {
    key_values(arguments, item, None)
}

#[proc_macro_attribute]
pub fn cpp_bridge(arguments: TokenStream, item: TokenStream) -> TokenStream {
    key_values(arguments, item, None)
}

#[proc_macro_attribute]
pub fn cpp_name(arguments: TokenStream, item: TokenStream) -> TokenStream {
    let mut out = Vec::new();
    for tree in arguments {
        if let TokenTree::Literal(literal) = tree {
            push_doc(&mut out, "cpp_name", &quoted(&literal));
        }
    }
    finish(out, item)
}

#[proc_macro_attribute]
pub fn cpp_enum(arguments: TokenStream, item: TokenStream) -> TokenStream {
    let mut out = Vec::new();
    for (_, value) in pairs(arguments) {
        push_doc(&mut out, "cpp_enum", &value);
    }
    finish(out, item)
}

#[proc_macro_attribute]
pub fn must_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    marker("must_bind", arguments, item)
}

#[proc_macro_attribute]
pub fn cpp_thread_safe(arguments: TokenStream, item: TokenStream) -> TokenStream {
    marker("cpp_thread_safe", arguments, item)
}

#[proc_macro_attribute]
pub fn do_not_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    marker("do_not_bind", arguments, item)
}
