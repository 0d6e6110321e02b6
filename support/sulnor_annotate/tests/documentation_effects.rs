//! What an annotation does to a user's crate besides adding its strings, as
//! the crate documentation states it, through the real compiler: stacked
//! annotations come out in reverse, the strings on a macro call are dropped
//! without a warning, `missing_docs` takes the strings as docs, an annotated
//! `#[macro_export]` macro cannot be named by path in its own crate, and the
//! positions where rustc refuses an attribute macro, each with rustc's
//! message. These are the compiler's rules: a toolchain that changes one
//! fails here, and the documentation is then due for a change.

mod support;

use std::fs;
use support::table::*;
use support::{compile, e2e_dir, library, toolchain, Compilation};

fn compile_with_library(name: &str, source: &str) -> Compilation {
    compile(name, source, &[("sulnor_annotate", &library())], &[], &[])
}

/// The diagnostics of the given level, each as its message and its line,
/// without the closing summary.
fn reported(compilation: &Compilation, level: &str) -> Vec<(String, usize)> {
    compilation
        .diagnostics
        .iter()
        .filter(|d| d.level == level)
        .filter_map(|d| Some((d.message.clone(), d.location.as_ref()?.line_start)))
        .collect()
}

#[test]
fn stacked_annotations_come_out_in_reverse_and_a_macro_call_drops_them() {
    check_table(
        "stacking",
        &[
            docs(
                "#[sulnor_annotate::cpp_name(\"Create\")]\n#[sulnor_annotate::must_bind]",
                &[
                    "SULNOR_ANNOTATE: must_bind=",
                    "SULNOR_ANNOTATE: cpp_name=Create",
                ],
            ),
            // The probe inside the call sees the item the call expands to.
            docs(
                "macro_rules! items {\n    ($($i:item)*) => { $($i)* };\n}\n\
                 #[sulnor_annotate::must_bind]\nitems! { @item }",
                &[],
            ),
        ],
    );
}

/// Dropped silently, where a hand-written `///` on the same call is reported.
#[test]
fn strings_dropped_on_a_macro_call_get_no_warning() {
    let compilation = compile_with_library(
        "macro_call_warnings",
        "macro_rules! mk {\n    ($name:ident) => {\n        pub fn $name() {}\n    };\n}\n\n\
         #[sulnor_annotate::must_bind]\nmk!(annotated);\n\n\
         /// Hand-written.\nmk!(documented);\n",
    );
    assert_eq!(
        reported(&compilation, "warning"),
        [("unused doc comment".to_string(), 10)]
    );
    compilation.remove_fixture();
}

/// An annotated item needs no `///` of its own; the unannotated one beside it
/// shows that the lint is on.
#[test]
fn missing_docs_takes_the_strings_as_docs() {
    let compilation = compile_with_library(
        "missing_docs",
        "//! A crate.\n#![deny(missing_docs)]\n\n\
         #[sulnor_annotate::must_bind]\npub fn annotated() {}\n\npub fn bare() {}\n",
    );
    assert_eq!(
        reported(&compilation, "error"),
        [("missing documentation for a function".to_string(), 7)]
    );
    compilation.remove_fixture();
}

/// The bare call compiles; the call by path is the one error.
#[test]
fn an_annotated_macro_export_is_called_by_its_bare_name_in_its_crate() {
    let compilation = compile_with_library(
        "macro_export",
        "#[sulnor_annotate::must_bind]\n#[macro_export]\n\
         macro_rules! answer {\n    () => {\n        42\n    };\n}\n\n\
         pub fn bare() -> i32 {\n    answer!()\n}\n\n\
         pub fn by_path() -> i32 {\n    crate::answer!()\n}\n",
    );
    let message = "macro-expanded `macro_export` macros from the current crate cannot be \
                   referred to by absolute paths";
    assert_eq!(reported(&compilation, "error"), [(message.to_string(), 14)]);
    compilation.remove_fixture();
}

/// What rustc makes of an annotation in a position: the errors' messages in
/// order, or only the first of many.
enum Outcome {
    Builds,
    Fails(Vec<&'static str>),
    FirstError(&'static str),
}

#[test]
fn positions_that_take_no_attribute_macro() {
    let toolchain = toolchain();
    // The two toolchains measured apart: the declared minimum and the
    // current one. Those in between are not checked where they differ.
    let old = !toolchain.at_least(1, 64);
    let current = toolchain.at_least(1, 95);
    let module = e2e_dir().join("fixtures").join("annotated_file_module.rs");
    fs::create_dir_all(module.parent().unwrap()).expect("create the fixtures folder");
    fs::write(&module, "pub fn inside() {}\n").expect("write the module file");
    let file_module = if old {
        "non-inline modules in proc macro input are unstable"
    } else {
        "file modules in proc macro input are unstable"
    };
    let mut cases: Vec<(&str, String, Outcome)> = vec![
        (
            "file_module",
            format!(
                "#[sulnor_annotate::must_bind]\n#[path = {:?}]\nmod foo;\n",
                module
            ),
            Outcome::Fails(vec![file_module]),
        ),
        (
            "inline_module_holding_a_file_module",
            format!(
                "#[sulnor_annotate::must_bind]\nmod outer {{\n    #[path = {:?}]\n    mod foo;\n}}\n",
                module
            ),
            Outcome::Fails(vec![file_module]),
        ),
        (
            "macro_call_statement",
            "macro_rules! m {\n    () => {};\n}\n\n\
             pub fn f() {\n    #[sulnor_annotate::must_bind]\n    m!();\n}\n"
                .to_string(),
            Outcome::Fails(vec!["custom attributes cannot be applied to statements"]),
        ),
        (
            "nested_fn",
            "pub fn f() {\n    #[sulnor_annotate::must_bind]\n    fn inner() {}\n    inner();\n}\n"
                .to_string(),
            Outcome::Builds,
        ),
        (
            "macro_rules_redefined",
            "macro_rules! m {\n    () => {};\n}\nm!();\n\n\
             pub mod inner {\n    #[sulnor_annotate::must_bind]\n\
             \x20   macro_rules! m {\n        () => {};\n    }\n    m!();\n    m!();\n}\n"
                .to_string(),
            Outcome::Fails(vec!["`m` is ambiguous", "`m` is ambiguous"]),
        ),
        (
            "macro_rules_named_like_the_prelude",
            "#[sulnor_annotate::must_bind]\nmacro_rules! assert_eq {\n    () => {};\n}\n\n\
             pub fn f() {\n    assert_eq!();\n}\n"
                .to_string(),
            Outcome::Fails(vec!["`assert_eq` is ambiguous"]),
        ),
        (
            "macro_rules_with_a_name_of_its_own",
            "#[sulnor_annotate::must_bind]\nmacro_rules! unique_name {\n    () => {};\n}\n\n\
             pub fn f() {\n    unique_name!();\n}\n"
                .to_string(),
            Outcome::Builds,
        ),
    ];
    let deref = "#[sulnor_annotate::must_bind]\nmacro_rules! deref {\n    () => {};\n}\n\n\
                 pub fn f() {\n    deref!();\n}\n";
    let macro_use = "#[sulnor_annotate::must_bind]\n#[macro_use]\nextern crate std;\n\n\
                     pub fn f(x: bool) {\n    if x {\n        panic!();\n    }\n}\n";
    let no_std = format!("#![no_std]\n{}", macro_use);
    if old {
        cases.push((
            "deref_before_the_prelude_had_it",
            deref.to_string(),
            Outcome::Builds,
        ));
        cases.push((
            "macro_use_std",
            macro_use.to_string(),
            Outcome::FirstError("`panic` is already in scope"),
        ));
        cases.push((
            "macro_use_std_no_std",
            no_std,
            Outcome::FirstError("`panic` is already in scope"),
        ));
    } else if current {
        cases.push((
            "deref_named_like_the_prelude",
            deref.to_string(),
            Outcome::Fails(vec!["`deref` is ambiguous"]),
        ));
        cases.push(("macro_use_std", macro_use.to_string(), Outcome::Builds));
        cases.push((
            "macro_use_std_no_std",
            no_std,
            Outcome::Fails(vec!["`panic` is ambiguous"]),
        ));
    }

    let mut report = String::new();
    for (name, source, outcome) in &cases {
        let compilation = compile_with_library(name, source);
        let errors: Vec<String> = compilation
            .errors()
            .iter()
            .map(|e| e.message.clone())
            .collect();
        let fits = match outcome {
            Outcome::Builds => errors.is_empty(),
            Outcome::Fails(expected) => errors == *expected,
            Outcome::FirstError(first) => errors.first().map(String::as_str) == Some(*first),
        };
        if fits {
            compilation.remove_fixture();
        } else {
            report.push_str(&format!(
                "{} ({}): errors {:?}\n",
                name,
                compilation.fixture.display(),
                errors
            ));
        }
    }
    assert!(report.is_empty(), "{}:\n{}", toolchain.version, report);
}
