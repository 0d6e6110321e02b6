//! An internal error of the core reaches the compiler as a failed expansion:
//! with the exception's message when it has one, and without a panic report
//! unless the compiler was asked to show proc-macro panics. So does an answer
//! that the adapter refuses to rebuild, with the adapter's message.

mod support;

use support::{build_proc_macro, compile, toolchain, Compilation};

const SOURCE: &str = "#[sulnor_fault_probe::standard]
pub struct Standard;

#[sulnor_fault_probe::nonstandard]
pub struct Nonstandard;
";

const PANICKED: &str = "custom attribute panicked";
const MESSAGE: &str = "message: internal error: entered unreachable code";

fn compile_faults(name: &str, extra: &[&str], environment: &[(&str, &str)]) -> Compilation {
    let fault = build_proc_macro("tests/fault/Cargo.toml", "sulnor_fault_probe");
    compile(
        name,
        SOURCE,
        &[("sulnor_fault_probe", &fault)],
        extra,
        environment,
    )
}

/// Checks the two failed expansions and returns what else the compiler
/// printed.
fn check_failures(compilation: &Compilation) -> String {
    let errors = compilation.errors();
    let summary: Vec<String> = errors.iter().map(|e| e.rendered.clone()).collect();
    let context = format!("{}:\n{}", toolchain().version, summary.join(""));
    assert_eq!(errors.len(), 2, "{}", context);
    let standard = SOURCE.find("#[sulnor_fault_probe::standard]").unwrap();
    let nonstandard = SOURCE.find("#[sulnor_fault_probe::nonstandard]").unwrap();
    for (error, start, attribute) in [
        (errors[0], standard, "#[sulnor_fault_probe::standard]"),
        (errors[1], nonstandard, "#[sulnor_fault_probe::nonstandard]"),
    ] {
        assert_eq!(error.message, PANICKED, "{}", context);
        let location = error.location.as_ref().expect("the error has a place");
        assert_eq!(
            (location.byte_start, location.byte_end),
            (start, start + attribute.len()),
            "{}",
            context
        );
    }
    assert_eq!(errors[0].children, vec![MESSAGE.to_string()], "{}", context);
    assert!(
        errors[1]
            .children
            .iter()
            .all(|child| !child.starts_with("message:")),
        "{}",
        context
    );
    compilation.other_output.clone()
}

#[test]
fn internal_errors_fail_the_expansion_without_a_panic_report() {
    let compilation = compile_faults("internal_errors", &[], &[]);
    let other_output = check_failures(&compilation);
    assert!(
        other_output.trim().is_empty(),
        "{}: the compiler printed more than its diagnostics:\n{}",
        toolchain().version,
        other_output
    );
    compilation.remove_fixture();
}

/// Asked to show proc-macro panics, the compiler prints the report of the
/// panic with the message; the failure without a message has no panic hook
/// to run and stays silent. The option is unstable: a release compiler takes
/// it with `RUSTC_BOOTSTRAP=1`.
#[test]
fn the_report_is_printed_when_asked_for() {
    let bootstrap: &[(&str, &str)] = if toolchain().nightly {
        &[]
    } else {
        &[("RUSTC_BOOTSTRAP", "1")]
    };
    let compilation = compile_faults(
        "internal_errors_shown",
        &["-Z", "proc-macro-backtrace"],
        bootstrap,
    );
    let other_output = check_failures(&compilation);
    assert_eq!(
        other_output.matches("panicked at").count(),
        1,
        "one panic report expected:\n{}",
        other_output
    );
    assert!(
        other_output.contains("internal error: entered unreachable code"),
        "the report carries the message:\n{}",
        other_output
    );
    compilation.remove_fixture();
}

/// An answer whose text is not UTF-8 fails the expansion with the adapter's
/// own message: the compiler never sees the bytes.
#[test]
fn an_answer_text_that_is_not_utf8_is_an_internal_error() {
    let fault = build_proc_macro("tests/fault/Cargo.toml", "sulnor_fault_probe");
    let source = "#[sulnor_fault_probe::text_not_utf8]\npub struct Garbled;\n";
    let compilation = compile(
        "text_not_utf8",
        source,
        &[("sulnor_fault_probe", &fault)],
        &[],
        &[],
    );
    let errors = compilation.errors();
    let rendered: Vec<String> = errors.iter().map(|e| e.rendered.clone()).collect();
    let context = format!("{}:\n{}", toolchain().version, rendered.join(""));
    assert_eq!(errors.len(), 1, "{}", context);
    assert_eq!(errors[0].message, PANICKED, "{}", context);
    assert_eq!(
        errors[0].children,
        vec!["message: internal error: a text of the answer is not UTF-8".to_string()],
        "{}",
        context
    );
    compilation.remove_fixture();
}
