//! Every shape of tree the adapter rebuilds from the core's answer reaches the
//! compiler as the core built it: groups of every delimiter nested in one
//! another (an invisible one among them), a raw identifier, and tokens after
//! the item. No annotation of the library answers with these, so a test-only
//! entry does.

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
