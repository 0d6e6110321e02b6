// Builds the C++ string-literal writer with this crate's C shim, and tells the
// macro which compiler builds (and therefore loads) it.

#[path = "../../build/core_build.rs"]
mod core_build;

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The writer and what it depends on, nothing else of the library.
const WRITER_FILES: &[&str] = &[
    "string_literal_writer.cc",
    "string_literal_writer.h",
    "unicode_tables.cc",
    "unicode_tables.h",
    "utf8.cc",
    "utf8.h",
];

fn main() {
    let library_src = Path::new("../../src");
    let mut sources = Vec::new();
    for name in WRITER_FILES {
        let path = library_src.join("rendering").join(name);
        println!("cargo:rerun-if-changed={}", path.display());
        if name.ends_with(".cc") {
            sources.push(path);
        }
    }
    sources.extend(core_build::cc_files_below(Path::new("cpp")));
    core_build::build_static_library(
        "sulnor_literal_probe_cpp",
        &sources,
        &[library_src.to_path_buf()],
    );

    let rustc = env::var_os("RUSTC").map_or_else(|| PathBuf::from("rustc"), PathBuf::from);
    let output = Command::new(&rustc)
        .arg("--version")
        .output()
        .unwrap_or_else(|e| panic!("cannot run `{} --version`: {}", rustc.display(), e));
    assert!(
        output.status.success(),
        "`{} --version` failed",
        rustc.display()
    );
    let version = String::from_utf8(output.stdout).expect("the rustc version is UTF-8");
    println!(
        "cargo:rustc-env=SULNOR_PROBE_RUSTC_VERSION={}",
        version.trim()
    );
}
