//! What an annotation does to a user's crate besides adding its strings, as
//! the crate documentation states it, through the real compiler, rustdoc
//! and clippy: stacked annotations come out in reverse, the strings on a
//! macro call are dropped without a warning, `missing_docs` takes the
//! strings as docs, an annotated `#[macro_export]` macro cannot be named by
//! path in its own crate, the positions where rustc refuses an attribute
//! macro, each with rustc's message, indented raw docs that turn into a
//! failing doc test, a doc test listed from the annotation's line, and the
//! rustdoc and clippy warnings that an annotated item keeps or loses. These
//! are the tools' rules: a toolchain that changes one fails here, and the
//! documentation is then due for a change.

mod support;

use std::fs;
use std::io::{self, Write};
use support::table::*;
use support::{
    compile, compile_by, e2e_dir, library, run_rustdoc, sysroot_program, toolchain, Compilation,
};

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
        (
            "extern_crate_renamed_onto_the_extern_prelude",
            "#[sulnor_annotate::must_bind]\nextern crate std as core;\n".to_string(),
            Outcome::Fails(vec![
                "macro-expanded `extern crate` items cannot shadow names passed with `--extern`",
            ]),
        ),
        (
            "extern_crate_renamed_apart",
            "#[sulnor_annotate::must_bind]\nextern crate std as my_std;\n".to_string(),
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

/// One doc test as rustdoc's report lists it: its name (the item), the line
/// it is listed at and whether it passed.
#[derive(Debug, PartialEq)]
struct DocTest {
    item: String,
    line: usize,
    passed: bool,
}

/// The doc tests of `source`, run by the toolchain's rustdoc, and the report
/// as printed.
fn doc_tests(name: &str, source: &str) -> (Vec<DocTest>, Compilation) {
    let run = run_rustdoc(
        name,
        source,
        &[("sulnor_annotate", &library())],
        &["--test"],
    );
    // `test <file> - <item> (line <n>) ... ok`
    let tests = run
        .stdout
        .lines()
        .filter_map(|line| {
            let (_, rest) = line.strip_prefix("test ")?.split_once(" - ")?;
            let (item, rest) = rest.split_once(" (line ")?;
            let (line_number, outcome) = rest.split_once(") ... ")?;
            Some(DocTest {
                item: item.to_string(),
                line: line_number.parse().ok()?,
                passed: outcome == "ok",
            })
        })
        .collect();
    (tests, run)
}

const INDENTED_RAW_DOC: &str =
    "#[doc = r#\"\n    Summary.\n\n    ```\n    assert_eq!(1 + 1, 2);\n    ```\n\"#]";

/// Rustdoc removes the indentation common to all lines of an item's docs;
/// the annotation's string has none, so indented docs stay indented and
/// Markdown reads them as one code block, which fails as a doc test. The
/// remedies of the crate docs keep the test passing.
#[test]
fn indented_raw_docs_become_a_failing_doc_test() {
    let unindented = "#[doc = r#\"\nSummary.\n\n```\nassert_eq!(1 + 1, 2);\n```\n\"#]";
    let comments = "/// Summary.\n///\n/// ```\n/// assert_eq!(1 + 1, 2);\n/// ```";
    let indented_comments =
        "///     Summary.\n///\n///     ```\n///     assert_eq!(1 + 1, 2);\n///     ```";
    let cases = [
        ("raw_unannotated", "", INDENTED_RAW_DOC, true),
        (
            "raw_annotated",
            "#[sulnor_annotate::must_bind]",
            INDENTED_RAW_DOC,
            false,
        ),
        (
            "raw_annotated_outside_doc",
            "#[cfg_attr(not(doc), sulnor_annotate::must_bind)]",
            INDENTED_RAW_DOC,
            true,
        ),
        (
            "unindented_raw_annotated",
            "#[sulnor_annotate::must_bind]",
            unindented,
            true,
        ),
        (
            "comments_annotated",
            "#[sulnor_annotate::must_bind]",
            comments,
            true,
        ),
        ("indented_comments_unannotated", "", indented_comments, true),
        (
            "indented_comments_annotated",
            "#[sulnor_annotate::must_bind]",
            indented_comments,
            false,
        ),
    ];
    let mut report = String::new();
    for (name, attribute, docs, passes) in cases {
        let source = format!("{}\n{}\npub fn indented() {{}}\n", attribute, docs);
        let (tests, run) = doc_tests(name, &source);
        let outcomes: Vec<bool> = tests.iter().map(|test| test.passed).collect();
        // A failure must be the text read as Rust, not some other fault.
        let read_as_code = run.stdout.contains("unknown start of token: `");
        if outcomes == [passes] && read_as_code != passes {
            run.remove_fixture();
        } else {
            report.push_str(&format!(
                "{} ({}): {:?}\n{}\n",
                name,
                run.fixture.display(),
                tests,
                run.stdout
            ));
        }
    }
    assert!(report.is_empty(), "{}:\n{}", toolchain().version, report);
}

/// Rustdoc lists a doc test at the line of the item's first doc string plus
/// the block's line within the docs; the annotation's string comes first and
/// carries the annotation's line. Written below the `///` text, the
/// annotation puts the test past the end of the file; a one-string
/// annotation written above it gets the line right.
#[test]
fn a_doc_test_is_listed_from_the_annotations_line() {
    let docs = "/// Makes one.\n///\n/// ```\n/// assert_eq!(1 + 1, 2);\n/// ```\n";
    let item = "pub fn new() {}\n";
    let annotation = "#[sulnor_annotate::must_bind]\n";
    let cases = [
        ("unannotated", format!("{}{}", docs, item), 3),
        (
            "annotation_below",
            format!("{}{}{}", docs, annotation, item),
            9,
        ),
        (
            "annotation_above",
            format!("{}{}{}", annotation, docs, item),
            4,
        ),
    ];
    for (name, source, line) in cases {
        let (tests, run) = doc_tests(name, &source);
        assert_eq!(
            tests,
            [DocTest {
                item: "new".to_string(),
                line,
                passed: true
            }],
            "{} ({}) in {} lines:\n{}",
            name,
            run.fixture.display(),
            source.lines().count(),
            run.stdout
        );
        run.remove_fixture();
    }
}

/// The messages of the warnings about the fixture, without the summary.
fn warnings(compilation: &Compilation) -> Vec<String> {
    compilation
        .diagnostics
        .iter()
        .filter(|d| d.level == "warning" && d.location.is_some())
        .map(|d| d.message.clone())
        .collect()
}

/// Rustdoc's warnings that `docs` get on a function, without and with an
/// annotation (`ATTR` in `docs`, where it is written), as messages, each
/// cut to the part that every toolchain prints.
fn rustdoc_warnings(name: &str, docs: &str, annotation: &str) -> (Vec<String>, Compilation) {
    let source = format!(
        "//! A crate.\n\n{}\npub fn f() {{}}\n",
        docs.replace("ATTR", annotation)
    );
    let run = run_rustdoc(
        name,
        &source,
        &[("sulnor_annotate", &library())],
        &["--error-format=json", "-W", "rustdoc::all"],
    );
    let messages = warnings(&run)
        .into_iter()
        .map(|message| match message.split_once(". Did you mean") {
            Some((kept, _)) => kept.to_string(),
            None => message,
        })
        .collect();
    (messages, run)
}

/// Docs on a function, the annotation written at `ATTR` in them, and the
/// rustdoc warnings without and with it on 1.95 and later.
struct WarningCase<'a> {
    name: &'a str,
    docs: &'a str,
    annotation: &'a str,
    without: &'a [&'a str],
    with: &'a [&'a str],
}

/// Which of rustdoc's warnings an annotated item keeps. Those about a code
/// block's attributes go, like the lints the crate docs list: rustdoc
/// reports them at the span of the whole docs, which starts with the
/// annotation's string and so comes from a macro, and rustc drops a lint
/// there. From 1.95 on, rustdoc places the warnings about HTML tags, bare
/// URLs and unparsable code blocks at the one doc line or string whose
/// source holds the text they are about exactly once, and falls back to the
/// whole docs' span otherwise: an annotated item keeps such a warning only
/// where that text appears once in its docs, the annotation's own line
/// counted.
#[test]
fn rustdoc_warnings_an_annotated_item_keeps() {
    let toolchain = toolchain();
    let placed = toolchain.at_least(1, 95);
    let old = !toolchain.at_least(1, 64);
    if !placed && !old {
        let _ = writeln!(
            io::stderr(),
            "rustdoc_warnings_an_annotated_item_keeps: skipped: measured on rustc 1.63 and on \
             1.95 or newer only"
        );
        return;
    }
    let must_bind = "#[sulnor_annotate::must_bind]";
    let string = "#[sulnor_annotate::cpp_layout_equivalent(cpp_type = \"S\", include_path = \
                  \"<string>\")]";
    let html = "unclosed HTML tag `u8`";
    let url = "this URL is not a hyperlink";
    let unparsable = "could not parse code block as Rust code";
    let cases = [
        WarningCase {
            name: "codeblock_attribute",
            docs: "/// Runs.\n///\n/// ```no-run\n/// let x = 1;\n/// ```\nATTR",
            annotation: must_bind,
            without: &["unknown attribute `no-run`"],
            with: &[],
        },
        WarningCase {
            name: "tag_once",
            docs: "/// From a Vec<u8>.\nATTR",
            annotation: must_bind,
            without: &[html],
            with: &[html],
        },
        WarningCase {
            name: "tag_twice",
            docs: "/// From a Vec<u8>.\n/// Returns `Vec<u8>`.\nATTR",
            annotation: must_bind,
            without: &[html],
            with: &[],
        },
        WarningCase {
            name: "tag_in_the_annotation",
            docs: "/// Holds a <string>.\nATTR",
            annotation: string,
            without: &["unclosed HTML tag `string`"],
            with: &[],
        },
        WarningCase {
            name: "url_twice",
            docs: "/// See https://example.com/a\n/// and https://example.com/a again.\nATTR",
            annotation: must_bind,
            without: &[url, url],
            with: &[],
        },
        WarningCase {
            name: "block_in_one_string",
            docs: "#[doc = \"```\na + 0 = a   \u{2200} a\n```\"]\nATTR",
            annotation: must_bind,
            without: &[unparsable],
            with: &[unparsable],
        },
        WarningCase {
            name: "block_over_lines",
            docs: "/// ```\n/// a + 0 = a   \u{2200} a\n/// ```\nATTR",
            annotation: must_bind,
            without: &[unparsable],
            with: &[],
        },
    ];
    let mut report = String::new();
    for case in cases {
        // 1.63 has no HTML lint, and places no warning at a doc line.
        let html_only = case.without.iter().all(|w| w.starts_with("unclosed HTML"));
        let without: &[&str] = if old && html_only { &[] } else { case.without };
        let with: &[&str] = if old { &[] } else { case.with };
        for (attribute, expected) in [("", without), (case.annotation, with)] {
            let (found, run) = rustdoc_warnings(case.name, case.docs, attribute);
            if found == expected {
                run.remove_fixture();
            } else {
                report.push_str(&format!(
                    "{} with `{}` ({}): {:?}, expected {:?}\n",
                    case.name,
                    attribute,
                    run.fixture.display(),
                    found,
                    expected
                ));
            }
        }
    }
    assert!(report.is_empty(), "{}:\n{}", toolchain.version, report);
}

/// clippy's `useless_attribute` passes over an `extern crate` or `use` item
/// one of whose attributes comes from a macro: the strings' attribute does.
#[test]
fn clippy_passes_over_a_useless_attribute_on_an_annotated_item() {
    let toolchain = toolchain();
    let clippy = match sysroot_program("clippy-driver") {
        Some(clippy) => clippy,
        None => {
            let _ = writeln!(
                io::stderr(),
                "clippy_passes_over_a_useless_attribute_on_an_annotated_item: skipped: {} \
                 comes without clippy",
                toolchain.version
            );
            return;
        }
    };
    for (attribute, expected) in [
        ("", &["useless lint attribute"][..]),
        ("#[sulnor_annotate::must_bind]", &[][..]),
    ] {
        let compilation = compile_by(
            clippy.as_os_str(),
            "useless_attribute",
            &format!(
                "#[allow(dead_code)]\n{}\nextern crate core as renamed_core;\n",
                attribute
            ),
            &[("sulnor_annotate", &library())],
            &[],
            &[],
        );
        let errors: Vec<&str> = compilation
            .errors()
            .iter()
            .map(|e| e.message.as_str())
            .collect();
        assert_eq!(
            errors,
            expected,
            "{} with `{}` ({})",
            toolchain.version,
            attribute,
            compilation.fixture.display()
        );
        compilation.remove_fixture();
    }
}
