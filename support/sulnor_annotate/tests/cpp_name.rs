//! `cpp_name` through the compiler: one string literal, decoded as the
//! compiler decodes it, and the parse errors of everything else.

mod support;

use support::table::*;
use support::toolchain;

const END: &str = "unexpected end of input, expected string literal";
const NOT_A_STRING: &str = "expected string literal";
const LEFTOVER: &str = "unexpected token";

fn name(value: &str) -> String {
    format!("SULNOR_ANNOTATE: cpp_name={}", value)
}

#[test]
fn the_value_arrives_decoded() {
    let cases = vec![
        docs(
            r#"#[sulnor_annotate::cpp_name("Create")]"#,
            &[&name("Create")],
        )
        .on(Item::Function),
        docs(r#"#[sulnor_annotate::cpp_name("")]"#, &[&name("")]),
        docs(
            r#"#[sulnor_annotate::cpp_name("\t|\n|\r|\0|\"|\\|\'|\x41|\x7F|\u{1F600}|\u{1_F600}")]"#,
            &[&name("\u{9}|\u{a}|\u{d}|\u{0}|\"|\\|'|A|\u{7f}|😀|😀")],
        ),
        // A line continuation drops the line break and the indentation.
        docs(
            "#[sulnor_annotate::cpp_name(\"a\\\n        b\")]",
            &[&name("ab")],
        ),
        // A line break written in the literal stays.
        docs("#[sulnor_annotate::cpp_name(\"a\n b\")]", &[&name("a\n b")]),
        docs(
            r#"#[sulnor_annotate::cpp_name(r"a\tb")]"#,
            &[&name("a\\tb")],
        ),
        docs(
            r###"#[sulnor_annotate::cpp_name(r#"a"b"#)]"###,
            &[&name("a\"b")],
        ),
        docs(
            r###"#[sulnor_annotate::cpp_name(r##"x"#y"##)]"###,
            &[&name("x\"#y")],
        ),
        // The compiler accepts a suffix in attribute arguments; it is ignored.
        docs(
            r#"#[sulnor_annotate::cpp_name("Create"suffix)]"#,
            &[&name("Create")],
        ),
        docs(
            r###"#[sulnor_annotate::cpp_name(r#"Create"#suffix)]"###,
            &[&name("Create")],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_name("Grüße, 漢字")]"#,
            &[&name("Grüße, 漢字")],
        ),
        // Characters the emitted literal has to escape.
        docs(
            "#[sulnor_annotate::cpp_name(\"\u{a0}\u{200b}e\u{301}\u{e000}\u{ff9e}\")]",
            &[&name("\u{a0}\u{200b}e\u{301}\u{e000}\u{ff9e}")],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_name("operator==(\"a=b\", 'c')")]"#,
            &[&name("operator==(\"a=b\", 'c')")],
        ),
    ];
    check_table("cpp_name_values", &cases);
}

#[test]
fn anything_but_one_string_literal_is_an_error() {
    let mut cases = vec![
        errors("#[sulnor_annotate::cpp_name]", &[(END, CallSite)]),
        errors("#[sulnor_annotate::cpp_name()]", &[(END, CallSite)]).on(Item::Function),
        errors(
            "#[sulnor_annotate::cpp_name(Create)]",
            &[(NOT_A_STRING, at("Create"))],
        ),
        errors(
            "#[sulnor_annotate::cpp_name(true)]",
            &[(NOT_A_STRING, at("true"))],
        ),
        errors(
            "#[sulnor_annotate::cpp_name(1)]",
            &[(NOT_A_STRING, at("1"))],
        ),
        errors(
            "#[sulnor_annotate::cpp_name(-1)]",
            &[(NOT_A_STRING, at("-"))],
        ),
        errors(
            "#[sulnor_annotate::cpp_name('x')]",
            &[(NOT_A_STRING, at("'x'"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_name(b"x")]"#,
            &[(NOT_A_STRING, at(r#"b"x""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_name(br"x")]"#,
            &[(NOT_A_STRING, at(r#"br"x""#))],
        ),
        // A group is reported at its opening delimiter.
        errors(
            r#"#[sulnor_annotate::cpp_name(("x"))]"#,
            &[(NOT_A_STRING, nth("(", 2))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_name(["x"])]"#,
            &[(NOT_A_STRING, nth("[", 2))],
        ),
        // A key-value pair is not the argument either.
        errors(
            r#"#[sulnor_annotate::cpp_name(name = "x")]"#,
            &[(NOT_A_STRING, nth("name", 2))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_name("a", "b")]"#,
            &[(LEFTOVER, at(","))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_name("a",)]"#,
            &[(LEFTOVER, at(","))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_name("a" "b")]"#,
            &[(LEFTOVER, at(r#""b""#))],
        ),
        // A leftover group is reported as a whole.
        errors(
            r#"#[sulnor_annotate::cpp_name("a" ("b"))]"#,
            &[(LEFTOVER, at(r#"("b")"#))],
        ),
        // The compiler reports the bad escape and still hands the literal
        // over, which is then no string literal to the annotation.
        errors(
            r#"#[sulnor_annotate::cpp_name("\x80")]"#,
            &[
                ("out of range hex escape", at(r"\x80")),
                (NOT_A_STRING, at(r#""\x80""#)),
            ],
        ),
    ];
    // Before 1.77 the compiler does not know C strings and rejects the prefix.
    if toolchain().at_least(1, 77) {
        cases.extend(vec![
            errors(
                r#"#[sulnor_annotate::cpp_name(c"x")]"#,
                &[(NOT_A_STRING, at(r#"c"x""#))],
            ),
            errors(
                r#"#[sulnor_annotate::cpp_name(cr"x")]"#,
                &[(NOT_A_STRING, at(r#"cr"x""#))],
            ),
        ]);
    }
    check_table("cpp_name_errors", &cases);
}
