//! Benchmark comparator: the nine annotations written with syn. Each checks
//! its arguments and puts `#[doc = "SULNOR_ANNOTATE: key=value"]` attributes
//! in front of the unchanged item, or compile errors.

use proc_macro::TokenStream;
use proc_macro2::{Span, TokenStream as TokenStream2};
use quote::quote;
use syn::parse::{Parse, ParseStream, Parser};
use syn::punctuated::Punctuated;
use syn::{Error, Ident, LitStr, Result, Token};

const LAYOUT_KEYS: &[&str] = &["cpp_type", "include_path"];
const CONVERTIBLE_KEYS: &[&str] = &[
    "cpp_type",
    "include_path",
    "cpp_to_rust_converter",
    "rust_to_cpp_converter",
];
const BRIDGE_KEYS: &[&str] = &["cpp_type", "bridge_abi_cpp", "bridge_abi_rust"];
// The one key that may be given more than once.
const REPEATABLE_KEY: &str = "include_path";

#[proc_macro_attribute]
pub fn cpp_layout_equivalent(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(key_value_docs(arguments, LAYOUT_KEYS, None), item)
}

#[proc_macro_attribute]
pub fn cpp_specialization(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(
        key_value_docs(arguments, LAYOUT_KEYS, Some("specializes_cpp_type")),
        item,
    )
}

#[proc_macro_attribute]
pub fn cpp_convertible(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(key_value_docs(arguments, CONVERTIBLE_KEYS, None), item)
}

#[proc_macro_attribute]
pub fn cpp_bridge(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(key_value_docs(arguments, BRIDGE_KEYS, None), item)
}

#[proc_macro_attribute]
pub fn cpp_name(arguments: TokenStream, item: TokenStream) -> TokenStream {
    let name = syn::parse::<LitStr>(arguments).map(|name| doc("cpp_name", &name.value()));
    expand(name, item)
}

#[proc_macro_attribute]
pub fn cpp_enum(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(enum_kind_doc(arguments), item)
}

#[proc_macro_attribute]
pub fn must_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(marker_doc("must_bind", arguments), item)
}

#[proc_macro_attribute]
pub fn cpp_thread_safe(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(marker_doc("cpp_thread_safe", arguments), item)
}

#[proc_macro_attribute]
pub fn do_not_bind(arguments: TokenStream, item: TokenStream) -> TokenStream {
    expand(marker_doc("do_not_bind", arguments), item)
}

/// One `key = "value"` argument.
struct Pair {
    key: Ident,
    value: LitStr,
}

impl Parse for Pair {
    fn parse(input: ParseStream) -> Result<Self> {
        let key = input.parse()?;
        input.parse::<Token![=]>()?;
        let value = input.parse()?;
        Ok(Pair { key, value })
    }
}

/// The attributes, or the errors, in front of the item. The item is emitted
/// either way, so that a wrong annotation brings no errors about a missing
/// item after it.
fn expand(attributes: Result<TokenStream2>, item: TokenStream) -> TokenStream {
    let attributes = attributes.unwrap_or_else(Error::into_compile_error);
    let item = TokenStream2::from(item);
    quote!(#attributes #item).into()
}

fn doc(key: &str, value: &str) -> TokenStream2 {
    let text = format!("SULNOR_ANNOTATE: {}={}", key, value);
    quote!(#[doc = #text])
}

/// All the errors as one, in order; `Ok` when there are none.
fn combined(errors: Vec<Error>) -> Result<()> {
    match errors.into_iter().reduce(|mut all, error| {
        all.combine(error);
        all
    }) {
        Some(all) => Err(all),
        None => Ok(()),
    }
}

/// The pairs of a key-value list, in the order written, once every key of
/// `keys` is there, each but `include_path` once, and no other key. The
/// first syntax error stops the parse; the key errors come all at once.
fn checked_pairs(arguments: TokenStream, keys: &[&str]) -> Result<Vec<Pair>> {
    let pairs = Punctuated::<Pair, Token![,]>::parse_terminated.parse(arguments)?;
    let mut seen = Vec::new();
    let mut errors = Vec::new();
    for pair in &pairs {
        let key = pair.key.to_string();
        if !keys.contains(&key.as_str()) {
            errors.push(Error::new(
                pair.key.span(),
                format!("Unexpected key `{}` provided to `sulnor_annotate`", key),
            ));
        } else if seen.contains(&key) && key != REPEATABLE_KEY {
            errors.push(Error::new(
                pair.key.span(),
                format!("Duplicate key `{}` provided to `sulnor_annotate`", key),
            ));
        }
        seen.push(key);
    }
    for key in keys {
        if !seen.iter().any(|seen| seen == key) {
            errors.push(Error::new(
                Span::call_site(),
                format!("Expected key `{}` not provided to `sulnor_annotate`", key),
            ));
        }
    }
    combined(errors)?;
    Ok(pairs.into_iter().collect())
}

/// A doc attribute per pair, in the order written, then `marker=` if given.
fn key_value_docs(
    arguments: TokenStream,
    keys: &[&str],
    marker: Option<&str>,
) -> Result<TokenStream2> {
    let pairs = checked_pairs(arguments, keys)?;
    let mut docs: TokenStream2 = pairs
        .iter()
        .map(|pair| doc(&pair.key.to_string(), &pair.value.value()))
        .collect();
    docs.extend(marker.map(|marker| doc(marker, "")));
    Ok(docs)
}

/// `cpp_enum=` and the kind, which must read "enum" or "enum class"; it is
/// looked at only once the key checks pass.
fn enum_kind_doc(arguments: TokenStream) -> Result<TokenStream2> {
    // Checked: exactly one pair, `kind`.
    let pairs = checked_pairs(arguments, &["kind"])?;
    let kind = &pairs[0].value;
    match kind.value().as_str() {
        value @ ("enum" | "enum class") => Ok(doc("cpp_enum", value)),
        value => Err(Error::new(
            kind.span(),
            format!(
                "Invalid `kind` value `{}` for `cpp_enum` annotation. \
                 Expected \"enum\" or \"enum class\".",
                value
            ),
        )),
    }
}

/// `name=` for a marker, which takes no arguments: any is an error at the
/// first argument.
fn marker_doc(name: &str, arguments: TokenStream) -> Result<TokenStream2> {
    match TokenStream2::from(arguments).into_iter().next() {
        None => Ok(doc(name, "")),
        Some(first) => Err(Error::new(
            first.span(),
            format!("The `{}` annotation does not accept any arguments.", name),
        )),
    }
}
