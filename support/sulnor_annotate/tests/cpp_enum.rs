//! `cpp_enum` through the compiler: `kind` must decode to exactly "enum" or
//! "enum class", and its key is checked like any key-value list's.

mod support;

use support::table::*;

fn invalid(value: &str) -> String {
    format!(
        "Invalid `kind` value `{}` for `cpp_enum` annotation. Expected \"enum\" or \"enum class\".",
        value
    )
}

#[test]
fn the_two_kinds_are_accepted_decoded() {
    let cases = vec![
        docs(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum")]"#,
            &["SULNOR_ANNOTATE: cpp_enum=enum"],
        ),
        docs(
            "#[sulnor_annotate::cpp_enum(kind = \"enum class\")]\n#[repr(transparent)]",
            &["SULNOR_ANNOTATE: cpp_enum=enum class"],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum\x20class",)]"#,
            &["SULNOR_ANNOTATE: cpp_enum=enum class"],
        )
        .on(Item::Function),
        docs(
            r#"#[sulnor_annotate::cpp_enum(kind = r"enum"suffix)]"#,
            &["SULNOR_ANNOTATE: cpp_enum=enum"],
        ),
    ];
    check_table("cpp_enum_kinds", &cases);
}

#[test]
fn other_values_and_keys_are_errors() {
    let cases = vec![
        // The message quotes the decoded value; the error is at the literal.
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "Enum")]"#,
            &[(&invalid("Enum"), at(r#""Enum""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "ENUM CLASS")]"#,
            &[(&invalid("ENUM CLASS"), at(r#""ENUM CLASS""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum  class")]"#,
            &[(&invalid("enum  class"), at(r#""enum  class""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = " enum")]"#,
            &[(&invalid(" enum"), at(r#"" enum""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum ")]"#,
            &[(&invalid("enum "), at(r#""enum ""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "")]"#,
            &[(&invalid(""), at(r#""""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum_class")]"#,
            &[(&invalid("enum_class"), at(r#""enum_class""#))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum\tclass\x21")]"#,
            &[(&invalid("enum\tclass!"), at(r#""enum\tclass\x21""#))],
        ),
        // Key errors come first, and then the value is not looked at.
        errors(
            "#[sulnor_annotate::cpp_enum]",
            &[(
                "Expected key `kind` not provided to `sulnor_annotate`",
                CallSite,
            )],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum", kind = "Enum")]"#,
            &[(
                "Duplicate key `kind` provided to `sulnor_annotate`",
                nth("kind", 2),
            )],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "Enum", other = "enum")]"#,
            &[(
                "Unexpected key `other` provided to `sulnor_annotate`",
                at("other"),
            )],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(r#kind = "enum")]"#,
            &[
                (
                    "Unexpected key `r#kind` provided to `sulnor_annotate`",
                    at("r#kind"),
                ),
                (
                    "Expected key `kind` not provided to `sulnor_annotate`",
                    CallSite,
                ),
            ],
        ),
        // Syntax errors come before both.
        errors(
            "#[sulnor_annotate::cpp_enum(kind = enum)]",
            &[("expected string literal", inside("= enum", "enum"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(enum = "enum")]"#,
            &[(
                "expected identifier, found keyword `enum`",
                inside("(enum", "enum"),
            )],
        ),
    ];
    check_table("cpp_enum_errors", &cases);
}
