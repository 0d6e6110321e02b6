// Builds the C++ string-literal writer with this crate's C shim, and tells the
// macro which compiler builds (and therefore loads) it.

// The library's build module; the core's own units are not built here.
#[path = "../../build/core_build.rs"]
mod core_build;

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The model host's writer and what it depends on, nothing else, lowest
/// layer first as the build module links them: each folder, then its files.
const WRITER_FILES: &[(&str, &[&str])] = &[
    ("../../src", &["tokens/utf8.cc", "tokens/utf8.h"]),
    (
        "../..",
        &[
            "model_host/unicode_tables.cc",
            "model_host/unicode_tables.h",
            "model_host/string_literal_writer.cc",
            "model_host/string_literal_writer.h",
        ],
    ),
];

fn main() {
    core_build::exit_on_error(build());
}

fn build() -> Result<(), String> {
    let mut sources = Vec::new();
    for (folder, names) in WRITER_FILES {
        for name in names.iter() {
            let path = Path::new(folder).join(name);
            println!("cargo:rerun-if-changed={}", path.display());
            if name.ends_with(".cc") {
                sources.push(path);
            }
        }
    }
    sources.extend(core_build::watch_tree(Path::new("cpp"))?);
    let include_dirs: Vec<&Path> = WRITER_FILES
        .iter()
        .map(|(folder, _)| Path::new(*folder))
        .collect();
    core_build::build_static_library("sulnor_literal_probe_cpp", &sources, &include_dirs)?;

    let rustc = env::var_os("RUSTC").map_or_else(|| PathBuf::from("rustc"), PathBuf::from);
    let output = Command::new(&rustc)
        .arg("--version")
        .output()
        .map_err(|e| format!("cannot run `{} --version`: {}", rustc.display(), e))?;
    let version = String::from_utf8_lossy(&output.stdout);
    if !output.status.success() {
        return Err(format!("`{} --version` failed", rustc.display()));
    }
    println!(
        "cargo:rustc-env=SULNOR_PROBE_RUSTC_VERSION={}",
        version.trim()
    );
    Ok(())
}
