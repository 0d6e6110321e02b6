//! The C++ string-literal writer against the compiler's own
//! `Literal::string`, on every well-formed value of the table of written forms
//! (tests/written_forms.txt): every difference must be one recorded for this
//! toolchain (tests/rustc_literals).

mod support;

use std::fs;

#[test]
fn the_cpp_writer_writes_string_literals_as_this_compiler_does() {
    let probe =
        support::build_proc_macro("tests/rustc_literals/Cargo.toml", "sulnor_literal_probe");
    let fixture = support::package_dir().join("tests/rustc_literals/fixture.rs");
    let source = fs::read_to_string(&fixture).expect("read the written-forms fixture");
    let compilation = support::compile(
        "written_forms",
        &source,
        &[("sulnor_literal_probe", &probe)],
        &[],
        &[],
    );
    let errors = compilation.errors();
    assert!(
        errors.is_empty(),
        "the writers differ beyond the recorded differences:\n{}",
        errors
            .iter()
            .map(|e| e.rendered.as_str())
            .collect::<Vec<_>>()
            .join("\n")
    );
    compilation.remove_fixture();
}
