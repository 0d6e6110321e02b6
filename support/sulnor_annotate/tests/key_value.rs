//! `cpp_layout_equivalent`, `cpp_specialization`, `cpp_convertible` and
//! `cpp_bridge` through the compiler: the pairs as annotations in the order
//! written, the first syntax error of a list, and every key error at once.

mod support;

use support::table::*;
use support::toolchain;

fn doc(key: &str, value: &str) -> String {
    format!("SULNOR_ANNOTATE: {}={}", key, value)
}

fn unexpected(key: &str) -> String {
    format!("Unexpected key `{}` provided to `sulnor_annotate`", key)
}

fn duplicate(key: &str) -> String {
    format!("Duplicate key `{}` provided to `sulnor_annotate`", key)
}

fn missing(key: &str) -> String {
    format!("Expected key `{}` not provided to `sulnor_annotate`", key)
}

#[test]
fn pairs_become_annotations_in_the_order_written() {
    let cases = vec![
        docs(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "::std::string", include_path = "<string>")]"#,
            &[&doc("cpp_type", "::std::string"), &doc("include_path", "<string>")],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_layout_equivalent(include_path = "<a>", cpp_type = "A", include_path = "<b>",)]"#,
            &[&doc("include_path", "<a>"), &doc("cpp_type", "A"), &doc("include_path", "<b>")],
        ),
        // The marker comes once, after all pairs.
        docs(
            r#"#[sulnor_annotate::cpp_specialization(cpp_type = "::std::string", include_path = "<string>")]"#,
            &[
                &doc("cpp_type", "::std::string"),
                &doc("include_path", "<string>"),
                &doc("specializes_cpp_type", ""),
            ],
        )
        .on(Item::TypeAlias),
        docs(
            r#"#[sulnor_annotate::cpp_specialization(include_path = "<a>", include_path = "<b>", cpp_type = "V<int>")]"#,
            &[
                &doc("include_path", "<a>"),
                &doc("include_path", "<b>"),
                &doc("cpp_type", "V<int>"),
                &doc("specializes_cpp_type", ""),
            ],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_convertible(
                cpp_type = "::std::string",
                include_path = "<string>",
                cpp_to_rust_converter = "cpp_string_to_rust",
                rust_to_cpp_converter = "rust_string_to_cpp",
            )]"#,
            &[
                &doc("cpp_type", "::std::string"),
                &doc("include_path", "<string>"),
                &doc("cpp_to_rust_converter", "cpp_string_to_rust"),
                &doc("rust_to_cpp_converter", "rust_string_to_cpp"),
            ],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_bridge(bridge_abi_rust = "R", cpp_type = "::std::optional<int>", bridge_abi_cpp = "C")]"#,
            &[
                &doc("bridge_abi_rust", "R"),
                &doc("cpp_type", "::std::optional<int>"),
                &doc("bridge_abi_cpp", "C"),
            ],
        )
        .on(Item::Function),
        // Values are decoded, whatever their form; they may be empty.
        docs(
            r###"#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "", include_path = r#""a b""#suffix)]"###,
            &[&doc("cpp_type", ""), &doc("include_path", "\"a b\"")],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "a=b\t\u{e9}\\", include_path = "\x3c\x3e")]"#,
            &[&doc("cpp_type", "a=b\u{9}é\\"), &doc("include_path", "<>")],
        ),
    ];
    check_table("key_value_pairs", &cases);
}

#[test]
fn a_list_reports_its_first_syntax_error() {
    const IDENT: &str = "expected identifier";
    const EQUALS: &str = "expected `=`";
    const COMMA: &str = "expected `,`";
    const STRING: &str = "expected string literal";
    const STRING_END: &str = "unexpected end of input, expected string literal";
    let cases = vec![
        // Where a key belongs.
        errors(
            r#"#[sulnor_annotate::cpp_bridge("x" = "y")]"#,
            &[(IDENT, at(r#""x""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(, cpp_type = "y")]"#,
            &[(IDENT, at(","))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(1 = "y")]"#,
            &[(IDENT, at("1"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge((a) = "y")]"#,
            &[(IDENT, nth("(", 2))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(cpp_type = "a",, bridge_abi_cpp = "b")]"#,
            &[(IDENT, nth(",", 2))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(type = "a")]"#,
            &[("expected identifier, found keyword `type`", at("type"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(cpp_type = "a", _ = "b")]"#,
            &[("expected identifier, found keyword `_`", inside("_ =", "_"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(Self = "a")]"#,
            &[("expected identifier, found keyword `Self`", at("Self"))],
        ),
        // Where `=` belongs.
        errors(
            "#[sulnor_annotate::cpp_layout_equivalent(cpp_type)]",
            &[(EQUALS, CallSite)],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type: "a")]"#,
            &[(EQUALS, inside(": \"a\"", ":"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type "a")]"#,
            &[(EQUALS, at(r#""a""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type ("a"))]"#,
            &[(EQUALS, nth("(", 2))],
        ),
        // Where the value belongs.
        errors(
            "#[sulnor_annotate::cpp_specialization(cpp_type =)]",
            &[(STRING_END, CallSite)],
        ),
        errors(
            "#[sulnor_annotate::cpp_specialization(cpp_type = Foo)]",
            &[(STRING, at("Foo"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_specialization(cpp_type = b"a")]"#,
            &[(STRING, at(r#"b"a""#))],
        ),
        // `==` matches `=` with its first character; the second is no value.
        // Compiler 1.63 gives both characters the span of the pair; 1.95 and
        // later give each its own (the releases in between are not checked).
        errors(
            r#"#[sulnor_annotate::cpp_specialization(cpp_type == "a")]"#,
            &[(
                STRING,
                if toolchain().at_least(1, 64) {
                    nth("=", 2)
                } else {
                    at("==")
                },
            )],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_specialization(cpp_type = ("a"))]"#,
            &[(STRING, nth("(", 2))],
        ),
        // Where a comma belongs.
        errors(
            r#"#[sulnor_annotate::cpp_convertible(cpp_type = "a" include_path = "b")]"#,
            &[(COMMA, at("include_path"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_convertible(cpp_type = "a"; include_path = "b")]"#,
            &[(COMMA, at(";"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_convertible(cpp_type = "a" "b")]"#,
            &[(COMMA, at(r#""b""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_convertible(cpp_type = "a" [b])]"#,
            &[(COMMA, nth("[", 2))],
        ),
    ];
    check_table("key_value_syntax", &cases);
}

#[test]
fn key_errors_are_reported_together() {
    let cases = vec![
        // No arguments: every accepted key is missing, in the keys' order.
        errors(
            "#[sulnor_annotate::cpp_layout_equivalent]",
            &[
                (&missing("cpp_type"), CallSite),
                (&missing("include_path"), CallSite),
            ],
        ),
        errors(
            "#[sulnor_annotate::cpp_specialization()]",
            &[
                (&missing("cpp_type"), CallSite),
                (&missing("include_path"), CallSite),
            ],
        )
        .on(Item::TypeAlias),
        errors(
            "#[sulnor_annotate::cpp_convertible]",
            &[
                (&missing("cpp_type"), CallSite),
                (&missing("include_path"), CallSite),
                (&missing("cpp_to_rust_converter"), CallSite),
                (&missing("rust_to_cpp_converter"), CallSite),
            ],
        ),
        errors(
            "#[sulnor_annotate::cpp_bridge]",
            &[
                (&missing("cpp_type"), CallSite),
                (&missing("bridge_abi_cpp"), CallSite),
                (&missing("bridge_abi_rust"), CallSite),
            ],
        ),
        // Repeatable is not optional.
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "a")]"#,
            &[(&missing("include_path"), CallSite)],
        ),
        // A misspelt key is unexpected and leaves the right one missing.
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_typ = "a", include_path = "b")]"#,
            &[
                (&unexpected("cpp_typ"), at("cpp_typ")),
                (&missing("cpp_type"), CallSite),
            ],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(Cpp_Type = "a", include_path = "b")]"#,
            &[
                (&unexpected("Cpp_Type"), at("Cpp_Type")),
                (&missing("cpp_type"), CallSite),
            ],
        ),
        // A raw identifier keeps its prefix, so it is no accepted key.
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(r#type = "a", r#cpp_type = "b", include_path = "c")]"#,
            &[
                (&unexpected("r#type"), at("r#type")),
                (&unexpected("r#cpp_type"), at("r#cpp_type")),
                (&missing("cpp_type"), CallSite),
            ],
        ),
        // One wrong key: no annotation for the right ones, and no marker.
        errors(
            r#"#[sulnor_annotate::cpp_specialization(cpp_type = "a", include_path = "b", extra = "c")]"#,
            &[(&unexpected("extra"), at("extra"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(cpp_type = "a", include_path = "<a>", bridge_abi_cpp = "b", bridge_abi_rust = "c")]"#,
            &[(&unexpected("include_path"), at("include_path"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(cpp_type = "a", bridge_abi_cpp = "b", bridge_abi_cpp = "c", bridge_abi_rust = "d")]"#,
            &[(&duplicate("bridge_abi_cpp"), nth("bridge_abi_cpp", 2))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_layout_equivalent(cpp_type = "a", cpp_type = "b", include_path = "c", cpp_type = "d")]"#,
            &[
                (&duplicate("cpp_type"), nth("cpp_type", 2)),
                (&duplicate("cpp_type"), nth("cpp_type", 3)),
            ],
        ),
        // An unexpected key named twice is unexpected twice, never duplicate.
        errors(
            r#"#[sulnor_annotate::cpp_bridge(cpp_type = "a", x = "b", bridge_abi_cpp = "c", x = "d", bridge_abi_rust = "e")]"#,
            &[
                (&unexpected("x"), inside(r#"x = "b""#, "x")),
                (&unexpected("x"), inside(r#"x = "d""#, "x")),
            ],
        ),
        // Unexpected and duplicate keys in the order of the pairs, then the
        // missing ones.
        errors(
            r#"#[sulnor_annotate::cpp_convertible(
                cpp_typ = "a",
                include_path = "b",
                include_path = "c",
                bogus = "d",
                cpp_to_rust_converter = "e",
                cpp_to_rust_converter = "f",
            )]"#,
            &[
                (&unexpected("cpp_typ"), at("cpp_typ")),
                (&unexpected("bogus"), at("bogus")),
                (
                    &duplicate("cpp_to_rust_converter"),
                    nth("cpp_to_rust_converter", 2),
                ),
                (&missing("cpp_type"), CallSite),
                (&missing("rust_to_cpp_converter"), CallSite),
            ],
        ),
    ];
    check_table("key_value_keys", &cases);
}
