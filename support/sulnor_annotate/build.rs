// Builds the C++ core of the library and links it statically.

// Shared with the test-only crates.
#[path = "build/core_build.rs"]
mod core_build;

use std::path::Path;

fn main() {
    core_build::exit_on_error(build());
}

fn build() -> Result<(), String> {
    let src = Path::new("src");
    // This file and the build module rebuild the script anyway.
    let unit = core_build::checked_core_unit(src)?;
    core_build::build_static_library("sulnor_annotate_core", &[unit], &[src])
}
