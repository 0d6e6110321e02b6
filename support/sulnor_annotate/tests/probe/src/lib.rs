//! Checks, at compile time, the documentation strings that the attributes
//! before it left on an item.
//!
//! ```text
//! #[sulnor_annotate::cpp_name("Create")]
//! #[sulnor_docs_probe::docs("SULNOR_ANNOTATE: cpp_name=Create")]
//! pub struct Case0;
//! ```
//!
//! An attribute macro receives the item with the attributes written before it
//! already expanded, so `docs` sees the `#[doc = "…"]` attributes in front of
//! the item. It puts the item back unchanged and adds a `const` item that
//! fails to evaluate unless the documentation strings equal the expected ones,
//! in order; `docs()` expects none. The literal tokens found are re-emitted as
//! they came, so the compiler decodes them just as it decodes the
//! documentation that the bindings generator later reads.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Compares the item's documentation strings with the string literals given
/// as arguments.
#[proc_macro_attribute]
pub fn docs(arguments: TokenStream, item: TokenStream) -> TokenStream {
    let expected = match expected_literals(arguments) {
        Ok(literals) => literals,
        Err(message) => return with_error(&message, item),
    };
    let found = match doc_literals(&item) {
        Ok(literals) => literals,
        Err(message) => return with_error(&message, item),
    };
    let message = format!(
        "documentation of `{}`: found [{}], expected [{}]",
        item_name(&item),
        written(&found),
        written(&expected)
    );
    let mut output = item;
    output.extend(check(found, expected, &message));
    output
}

/// `const _: () = { …; if !same(&[found], &[expected]) { panic!(message) } };`
/// with the found literals as they came.
fn check(found: Vec<Literal>, expected: Vec<Literal>, message: &str) -> TokenStream {
    let same: TokenStream = "const fn same(a: &[&str], b: &[&str]) -> bool {
            if a.len() != b.len() {
                return false;
            }
            let mut i = 0;
            while i < a.len() {
                let (x, y) = (a[i].as_bytes(), b[i].as_bytes());
                if x.len() != y.len() {
                    return false;
                }
                let mut j = 0;
                while j < x.len() {
                    if x[j] != y[j] {
                        return false;
                    }
                    j += 1;
                }
                i += 1;
            }
            true
        }"
    .parse()
    .expect("the comparison parses");
    let mut arguments = slice_of(found);
    arguments.extend(vec![TokenTree::Punct(Punct::new(',', Spacing::Alone))]);
    arguments.extend(slice_of(expected));
    // The panic message is a format string: its braces are doubled.
    let message = Literal::string(&message.replace('{', "{{").replace('}', "}}"));
    let mut panic: TokenStream = "::core::panic!".parse().expect("the panic path parses");
    panic.extend(vec![
        TokenTree::Group(Group::new(
            Delimiter::Parenthesis,
            TokenTree::Literal(message).into(),
        )),
        TokenTree::Punct(Punct::new(';', Spacing::Alone)),
    ]);
    let mut body = same;
    body.extend(vec![
        TokenTree::Ident(Ident::new("if", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Ident(Ident::new("same", Span::call_site())),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, arguments)),
        TokenTree::Group(Group::new(Delimiter::Brace, panic)),
    ]);
    let mut constant: TokenStream = "const _: () =".parse().expect("the constant parses");
    constant.extend(vec![
        TokenTree::Group(Group::new(Delimiter::Brace, body)),
        TokenTree::Punct(Punct::new(';', Spacing::Alone)),
    ]);
    constant
}

/// `&[a, b, …]`
fn slice_of(literals: Vec<Literal>) -> TokenStream {
    let mut elements = Vec::new();
    for literal in literals {
        if !elements.is_empty() {
            elements.push(TokenTree::Punct(Punct::new(',', Spacing::Alone)));
        }
        elements.push(TokenTree::Literal(literal));
    }
    vec![
        TokenTree::Punct(Punct::new('&', Spacing::Alone)),
        TokenTree::Group(Group::new(
            Delimiter::Bracket,
            elements.into_iter().collect(),
        )),
    ]
    .into_iter()
    .collect()
}

/// The arguments: string literals separated by commas.
fn expected_literals(arguments: TokenStream) -> Result<Vec<Literal>, String> {
    let mut literals = Vec::new();
    let mut trees = arguments.into_iter();
    while let Some(tree) = trees.next() {
        match tree {
            TokenTree::Literal(literal) => literals.push(literal),
            other => {
                return Err(format!(
                    "docs: expected a string literal, found `{}`",
                    other
                ))
            }
        }
        match trees.next() {
            None => break,
            Some(TokenTree::Punct(punct)) if punct.as_char() == ',' => {}
            Some(other) => return Err(format!("docs: expected `,`, found `{}`", other)),
        }
    }
    Ok(literals)
}

/// The literals of the `#[doc = literal]` attributes in front of the item, in
/// order. Any other form of `doc` attribute is an error.
fn doc_literals(item: &TokenStream) -> Result<Vec<Literal>, String> {
    let mut literals = Vec::new();
    let mut trees = item.clone().into_iter().peekable();
    while let Some(TokenTree::Punct(punct)) = trees.peek() {
        if punct.as_char() != '#' {
            break;
        }
        trees.next();
        let group = match trees.next() {
            Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Bracket => group,
            _ => return Err("docs: `#` not followed by an attribute".to_string()),
        };
        let inner: Vec<TokenTree> = group.stream().into_iter().collect();
        match inner.first() {
            Some(TokenTree::Ident(ident)) if ident.to_string() == "doc" => {}
            _ => continue,
        }
        match &inner[1..] {
            [TokenTree::Punct(equals), TokenTree::Literal(literal)] if equals.as_char() == '=' => {
                literals.push(literal.clone());
            }
            _ => {
                return Err(format!(
                    "docs: unexpected documentation attribute `{}`",
                    group
                ))
            }
        }
    }
    Ok(literals)
}

/// The name after `struct`, `fn` or `type`, to name the case in messages.
fn item_name(item: &TokenStream) -> String {
    let mut after_keyword = false;
    for tree in item.clone() {
        if let TokenTree::Ident(ident) = tree {
            let text = ident.to_string();
            if after_keyword {
                return text;
            }
            after_keyword = text == "struct" || text == "fn" || text == "type";
        }
    }
    "the item".to_string()
}

fn written(literals: &[Literal]) -> String {
    let texts: Vec<String> = literals.iter().map(Literal::to_string).collect();
    texts.join(", ")
}

fn with_error(message: &str, item: TokenStream) -> TokenStream {
    let mut output: TokenStream = vec![
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("core", Span::call_site())),
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(
            Delimiter::Brace,
            TokenTree::Literal(Literal::string(message)).into(),
        )),
    ]
    .into_iter()
    .collect();
    output.extend(item);
    output
}
