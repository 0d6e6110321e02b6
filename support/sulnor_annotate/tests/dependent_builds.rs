//! A dependent crate built by the real cargo, as a user's project builds the
//! library: its documentation as docs.rs makes it, a C++ core that the
//! compiler could not load, which must fail the library's own build, and
//! build failures that must name their cause.
//!
//! Each case builds the library again, in a target directory of its own (so
//! the cases run side by side), with the toolchain that runs the tests.

mod support;

use std::fs;
use std::path::PathBuf;
use std::process::{Command, Output};

/// Writes the crate `user`, depending on the library by path, with `source`
/// as its `lib.rs`, below a directory of its own for `case`, and returns that
/// directory.
fn dependent(case: &str, source: &str) -> PathBuf {
    let toolchain = support::toolchain();
    let dir = support::e2e_dir()
        .join(&toolchain.tag)
        .join("dependents")
        .join(case);
    fs::create_dir_all(dir.join("src")).unwrap_or_else(|e| panic!("create {:?}: {}", dir, e));
    let manifest = format!(
        "[package]\nname = \"user\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
         [dependencies]\nsulnor_annotate = {{ path = {:?} }}\n\n[workspace]\n",
        support::package_dir()
    );
    fs::write(dir.join("Cargo.toml"), manifest).expect("write the dependent's manifest");
    fs::write(dir.join("src").join("lib.rs"), source).expect("write the dependent's lib.rs");
    dir
}

/// Runs the toolchain's cargo with `arguments` in `dir`, with its own target
/// directory and the given environment changes (a value of `None` removes the
/// variable).
fn cargo(dir: &PathBuf, arguments: &[&str], environment: &[(&str, Option<&str>)]) -> Output {
    let toolchain = support::toolchain();
    let mut command = Command::new(&toolchain.cargo);
    command
        .args(arguments)
        .arg("--target-dir")
        .arg(dir.join("target"))
        .current_dir(dir)
        .env("RUSTC", &toolchain.rustc);
    for (name, value) in environment {
        match value {
            Some(value) => command.env(name, value),
            None => command.env_remove(name),
        };
    }
    command
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", command, e))
}

const ANNOTATED: &str = "\
/// The answer.
#[sulnor_annotate::cpp_name(\"Answer\")]
pub fn answer() -> i32 {
    42
}
";

/// docs.rs sets `DOCS_RS` for the whole dependency graph; rustdoc runs the
/// annotations of the crate it documents, so the library must be built and
/// loadable there too.
#[test]
fn a_dependent_is_documented_with_docs_rs_set() {
    let dir = dependent("docs_rs", ANNOTATED);
    let output = cargo(&dir, &["doc", "--no-deps"], &[("DOCS_RS", Some("1"))]);
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        output.status.success(),
        "`DOCS_RS=1 cargo doc` of a dependent failed:\n{}",
        stderr
    );
    let page = dir.join("target/doc/user/fn.answer.html");
    let html = fs::read_to_string(&page).unwrap_or_else(|e| panic!("read {:?}: {}", page, e));
    assert!(
        html.contains("SULNOR_ANNOTATE: cpp_name=Answer"),
        "the dependent's page lacks the annotation's string:\n{}",
        html
    );
}

/// Code compiled for a sanitizer calls a runtime that nothing in the
/// compiler's process provides. The library's own link must fail and name
/// such a symbol; a dependent must never be left with "can't find crate".
#[test]
fn an_unloadable_core_fails_the_librarys_own_build() {
    let dir = dependent("unloadable", ANNOTATED);
    let output = cargo(
        &dir,
        &["build"],
        &[("CXXFLAGS", Some("-fsanitize=address"))],
    );
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        !output.status.success(),
        "a core built for AddressSanitizer linked and loaded:\n{}",
        stderr
    );
    assert!(
        stderr.contains("could not compile `sulnor_annotate`"),
        "the failure is not in the library's own build:\n{}",
        stderr
    );
    assert!(
        stderr.contains("undefined reference to `__asan_")
            || stderr.contains("undefined symbol: __asan_"),
        "the failure names no symbol of the sanitizer's runtime:\n{}",
        stderr
    );
    assert!(
        !stderr.contains("E0463") && !stderr.contains("can't find crate"),
        "the dependent was compiled against a library it cannot load:\n{}",
        stderr
    );
}

/// Each failure stops the build script before anything is compiled, with a
/// message about what is wrong rather than a call for another compiler.
#[test]
fn build_failures_name_their_cause() {
    let dir = dependent("messages", ANNOTATED);
    let cases: &[(&str, &str, &str)] = &[
        // An archiver that does not exist is not a missing compiler.
        (
            "AR",
            "sulnor-no-such-ar",
            "cannot find the archiver `sulnor-no-such-ar` (from AR=sulnor-no-such-ar)",
        ),
        // A plain CXX is what a cross build sets for its target; the
        // macro's core is built for the host.
        ("CXX", "sulnor-no-such-c++", "in such a build set HOST_CXX"),
    ];
    for (variable, value, expected) in cases {
        // cc prefers HOST_<variable> to the bare one.
        let host_variable = format!("HOST_{}", variable);
        let output = cargo(
            &dir,
            &["build"],
            &[(variable, Some(value)), (&host_variable, None)],
        );
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !output.status.success() && stderr.contains(expected),
            "{}={}: the build does not fail with `{}`:\n{}",
            variable,
            value,
            expected,
            stderr
        );
    }
}

/// Rustdoc reads the annotation strings as Markdown, yet reports nothing in
/// them: its lints skip text whose span comes from a macro, and every token
/// of an annotation attribute carries the call site. A value with an HTML
/// tag, a link-like bracket and a bare URL, documented with every rustdoc
/// lint denied, shows that this holds (`invalid_html_tags` only fires on
/// toolchains newer than 1.63; the other two fire on every one).
#[test]
fn rustdoc_reports_nothing_in_the_annotation_strings() {
    let dir = dependent(
        "rustdoc_lints",
        "\
//! Values that would be HTML, a link and a bare URL in the crate's own docs.

/// A string.
#[sulnor_annotate::cpp_layout_equivalent(cpp_type = \"::std::string\", include_path = \"<string>\")]
pub struct CppString;

/// Four integers.
#[sulnor_annotate::cpp_layout_equivalent(cpp_type = \"int[4]\", include_path = \"<cstdint>\")]
pub struct Four;

/// A bridged type.
#[sulnor_annotate::cpp_bridge(
    cpp_type = \"Bridged\",
    bridge_abi_cpp = \"https://example.com/abi/cpp\",
    bridge_abi_rust = \"https://example.com/abi/rust\"
)]
pub struct Bridged;
",
    );
    let output = cargo(
        &dir,
        &["doc", "--no-deps"],
        &[("RUSTDOCFLAGS", Some("-D warnings -W rustdoc::all"))],
    );
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert!(
        output.status.success(),
        "rustdoc reported something in the annotation strings:\n{}",
        stderr
    );
    for (page, value) in [
        ("struct.CppString.html", "include_path=<string>"),
        ("struct.Four.html", "cpp_type=int[4]"),
        (
            "struct.Bridged.html",
            "bridge_abi_cpp=https://example.com/abi/cpp",
        ),
    ] {
        let path = dir.join("target/doc/user").join(page);
        let html = fs::read_to_string(&path).unwrap_or_else(|e| panic!("read {:?}: {}", path, e));
        assert!(
            html.contains(&format!("SULNOR_ANNOTATE: {}", value)),
            "{} lacks `{}`:\n{}",
            page,
            value,
            html
        );
    }
}
