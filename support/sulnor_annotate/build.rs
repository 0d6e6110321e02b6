// Builds the C++ core of the library and links it statically.

// Shared with the test-only crates, which use more of it.
#[allow(dead_code)]
#[path = "build/core_build.rs"]
mod core_build;

use std::path::Path;

fn main() {
    core_build::exit_on_error(build());
}

fn build() -> Result<(), String> {
    let src = Path::new("src");
    core_build::watch_tree(src)?;
    core_build::build_static_library("sulnor_annotate_core", &core_build::core_units(src), &[src])
}
