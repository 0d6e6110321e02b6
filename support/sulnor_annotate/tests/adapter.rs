//! The adapter through the real compiler, with test-only entries where no
//! annotation of the library shows the path: every shape of tree it rebuilds
//! from the core's answer reaches the compiler as the core built it (groups of
//! every delimiter nested in one another, an invisible one among them, a raw
//! identifier, tokens after the item), and the argument trees reach the core
//! as records with the right group sizes at any depth.

mod support;

use support::{build_proc_macro, compile, toolchain};

/// The entry's answer is `pub const r#fn: (&[&str], &str) = (&[{ ⟦("inner")⟧ }],
/// "outer");`, then the item, then `pub const AFTER: &str = "after";`. Should
/// a group close early or late, or a tree land in the wrong group, the
/// constants below do not type-check or their assertion fails.
const SOURCE: &str = r#"#[sulnor_fault_probe::every_shape]
pub struct Shaped;

const _: Shaped = Shaped;
const _: () = assert!(r#fn.0.len() == 1 && r#fn.0[0].len() == 5 && r#fn.1.len() == 5);
const _: () = assert!(AFTER.len() == 5);
"#;

#[test]
fn nested_groups_raw_identifiers_and_trees_after_the_item_survive() {
    let fault = build_proc_macro("tests/fault/Cargo.toml", "sulnor_fault_probe");
    let compilation = compile(
        "every_shape",
        SOURCE,
        &[("sulnor_fault_probe", &fault)],
        &[],
        &[],
    );
    let errors: Vec<String> = compilation
        .errors()
        .iter()
        .map(|e| e.rendered.clone())
        .collect();
    assert!(
        errors.is_empty(),
        "{}: the answer did not compile as built:\n{}",
        toolchain().version,
        errors.join("")
    );
    compilation.remove_fixture();
}

/// What the compiler reports for a use of `echo`: the description of the
/// records its arguments crossed the C ABI as.
fn echoed(name: &str, source: &str) -> String {
    let fault = build_proc_macro("tests/fault/Cargo.toml", "sulnor_fault_probe");
    let compilation = compile(name, source, &[("sulnor_fault_probe", &fault)], &[], &[]);
    let errors = compilation.errors();
    let rendered: Vec<String> = errors.iter().map(|e| e.rendered.clone()).collect();
    assert_eq!(
        errors.len(),
        1,
        "{}: one echo expected:\n{}",
        toolchain().version,
        rendered.join("")
    );
    let message = errors[0].message.clone();
    compilation.remove_fixture();
    message
}

/// Every group's record counts the records inside it at every depth, at every
/// depth of nesting: delimiters of each kind around an invisible group (a
/// substituted `$x:expr`), and a few hundred nested parentheses.
#[test]
fn groups_are_flattened_with_their_sizes_at_any_depth() {
    let substituted = echoed(
        "echo_substituted",
        r#"macro_rules! nested {
    ($x:expr) => {
        #[sulnor_fault_probe::echo(( [ { $x } ] ))]
        pub struct Nested;
    };
}
nested!(1 + 2);
"#,
    );
    assert_eq!(
        substituted,
        "paren:6 bracket:5 brace:4 none:3 literal punct literal",
        "{}",
        toolchain().version
    );

    let depth = 300;
    let source = format!(
        "#[sulnor_fault_probe::echo({}x{})]\npub struct Deep;\n",
        "(".repeat(depth),
        ")".repeat(depth)
    );
    let mut expected: Vec<String> = (0..depth)
        .map(|level| format!("paren:{}", depth - level))
        .collect();
    expected.push("ident".to_string());
    assert_eq!(
        echoed("echo_deep", &source),
        expected.join(" "),
        "{}",
        toolchain().version
    );
}
