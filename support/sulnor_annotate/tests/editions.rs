//! Every error keeps its message and its place in a crate of any edition:
//! the compile-error path is written at the user's token but resolves as the
//! library's own code, so `::core` never means the user's crate root (as it
//! would in edition 2015).

mod support;

use support::table::*;
use support::toolchain;

/// One error of each kind placed at a user's token, one placed at the whole
/// attribute, and one success.
fn cases() -> Vec<Case> {
    vec![
        errors(
            "#[sulnor_annotate::cpp_name(Create)]",
            &[("expected string literal", at("Create"))],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_bridge(cpp_type = "T", bridge_abi_cpp = "a", bridge_abi_rust = "b", extra = "x")]"#,
            &[(
                "Unexpected key `extra` provided to `sulnor_annotate`",
                at("extra"),
            )],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "enum", kind = "enum")]"#,
            &[(
                "Duplicate key `kind` provided to `sulnor_annotate`",
                nth("kind", 2),
            )],
        ),
        errors(
            r#"#[sulnor_annotate::cpp_enum(kind = "Enum")]"#,
            &[(
                r#"Invalid `kind` value `Enum` for `cpp_enum` annotation. Expected "enum" or "enum class"."#,
                at(r#""Enum""#),
            )],
        ),
        errors(
            "#[sulnor_annotate::must_bind(always)]",
            &[(
                "The `must_bind` annotation does not accept any arguments.",
                at("always"),
            )],
        ),
        errors(
            "#[sulnor_annotate::cpp_enum]",
            &[(
                "Expected key `kind` not provided to `sulnor_annotate`",
                CallSite,
            )],
        ),
        docs(
            r#"#[sulnor_annotate::cpp_name("Create")]"#,
            &["SULNOR_ANNOTATE: cpp_name=Create"],
        ),
    ]
}

#[test]
fn errors_read_the_same_in_every_edition() {
    let mut editions = vec!["2015", "2018", "2021"];
    if toolchain().at_least(1, 85) {
        editions.push("2024");
    }
    for edition in editions {
        check_table_in_edition(&format!("edition_{}", edition), edition, &cases());
    }
}
