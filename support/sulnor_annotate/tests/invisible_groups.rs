//! Annotation arguments substituted by `macro_rules!`.
//!
//! The compiler hands a `$v:literal` or `$e:expr` fragment over as an
//! invisible group (no delimiters) whose span is the `$v` in the macro body,
//! holding the tokens with their spans at the macro's call; `$k:ident` and
//! `$t:tt` fragments come as the bare tokens. Reads look through invisible
//! groups; errors about a group as such point at the `$v`, errors about a
//! token inside it at that token.

mod support;

use support::table::*;

#[test]
fn substituted_fragments_are_read_through() {
    let cases = vec![
        docs(
            r#"macro_rules! name_literal {
                ($v:literal, $($item:tt)*) => { #[sulnor_annotate::cpp_name($v)] $($item)* };
            }
            name_literal!("a\tb", @item);"#,
            &["SULNOR_ANNOTATE: cpp_name=a\tb"],
        ),
        docs(
            r#"macro_rules! name_expr {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_name($e)] $($item)* };
            }
            name_expr!(r"x\y", @item);"#,
            &["SULNOR_ANNOTATE: cpp_name=x\\y"],
        ),
        docs(
            r#"macro_rules! layout {
                ($t:literal, $i:expr, $($item:tt)*) => {
                    #[sulnor_annotate::cpp_layout_equivalent(cpp_type = $t, include_path = $i)]
                    $($item)*
                };
            }
            layout!("::std::string", "<string>", @item);"#,
            &[
                "SULNOR_ANNOTATE: cpp_type=::std::string",
                "SULNOR_ANNOTATE: include_path=<string>",
            ],
        ),
        docs(
            r#"macro_rules! enum_pair {
                ($k:ident, $e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum($k = $e)] $($item)* };
            }
            enum_pair!(kind, "enum\x20class", @item);"#,
            &["SULNOR_ANNOTATE: cpp_enum=enum class"],
        ),
        // A path expression as the key: the identifier inside is read.
        docs(
            r#"macro_rules! enum_key {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum($e = "enum")] $($item)* };
            }
            enum_key!(kind, @item);"#,
            &["SULNOR_ANNOTATE: cpp_enum=enum"],
        ),
        docs(
            r#"macro_rules! enum_tokens {
                ([$($t:tt)*] $($item:tt)*) => { #[sulnor_annotate::cpp_enum($($t)*)] $($item)* };
            }
            enum_tokens!([kind = "enum"] @item);"#,
            &["SULNOR_ANNOTATE: cpp_enum=enum"],
        ),
        // No tokens substituted: no arguments at all.
        docs(
            r#"macro_rules! bind {
                ([$($t:tt)*] $($item:tt)*) => { #[sulnor_annotate::must_bind($($t)*)] $($item)* };
            }
            bind!([] @item);"#,
            &["SULNOR_ANNOTATE: must_bind="],
        ),
    ];
    check_table("invisible_group_values", &cases);
}

#[test]
fn errors_point_at_the_fragment_or_into_it() {
    let cases = vec![
        // The group is the first argument, reported whole.
        errors(
            r#"macro_rules! bind {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::must_bind($e)] $($item)* };
            }
            bind!("x", @item);"#,
            &[("The `must_bind` annotation does not accept any arguments.", inside("must_bind($e)", "$e"))],
        ),
        // Not a string literal inside: the error is at the group.
        errors(
            r#"macro_rules! name_expr {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_name($e)] $($item)* };
            }
            name_expr!(-1, @item);"#,
            &[("expected string literal", inside("cpp_name($e)", "$e"))],
        ),
        // A keyword key inside a group: the error is at the group.
        errors(
            r#"macro_rules! enum_key {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum($e = "enum")] $($item)* };
            }
            enum_key!(self, @item);"#,
            &[("expected identifier, found keyword `self`", inside("cpp_enum($e", "$e"))],
        ),
        // A punctuation character inside a group is reported where it is.
        errors(
            r#"macro_rules! enum_value {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum(kind $e)] $($item)* };
            }
            enum_value!(-1, @item);"#,
            &[("expected `=`", inside("(-1", "-"))],
        ),
        // A leftover token inside a group is reported where it is.
        errors(
            r#"macro_rules! two_names {
                ($e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_name("a" $e)] $($item)* };
            }
            two_names!("b", @item);"#,
            &[("unexpected token", at(r#""b""#))],
        ),
        // The value's error is at the literal inside the group.
        errors(
            r#"macro_rules! enum_pair {
                ($k:ident, $e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum($k = $e)] $($item)* };
            }
            enum_pair!(kind, "Enum", @item);"#,
            &[(
                "Invalid `kind` value `Enum` for `cpp_enum` annotation. Expected \"enum\" or \"enum class\".",
                at(r#""Enum""#),
            )],
        ),
        // Identifiers come bare; the call site is the attribute in the body.
        errors(
            r#"macro_rules! enum_pair {
                ($k:ident, $e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum($k = $e)] $($item)* };
            }
            enum_pair!(knd, "enum", @item);"#,
            &[
                ("Unexpected key `knd` provided to `sulnor_annotate`", at("knd")),
                ("Expected key `kind` not provided to `sulnor_annotate`", CallSite),
            ],
        ),
        errors(
            r#"macro_rules! enum_pair {
                ($k:ident, $e:expr, $($item:tt)*) => { #[sulnor_annotate::cpp_enum($k = $e)] $($item)* };
            }
            enum_pair!(type, "enum", @item);"#,
            &[("expected identifier, found keyword `type`", inside("(type", "type"))],
        ),
    ];
    check_table("invisible_group_errors", &cases);
}
