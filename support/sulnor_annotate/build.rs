// Builds the C++ core of the library and links it statically, or links the
// core that another build compiled.

// Shared with the test-only crates.
#[path = "build/core_build.rs"]
mod core_build;

use std::path::Path;

const CORE: &str = "sulnor_annotate_core";

fn main() {
    core_build::exit_on_error(build());
}

fn build() -> Result<(), String> {
    if core_build::link_prebuilt_library(CORE, "SULNOR_ANNOTATE_CORE_LIB_DIR")? {
        return Ok(());
    }
    let src = Path::new("src");
    // This file and the build module rebuild the script anyway.
    let unit = core_build::checked_core_unit(src)?;
    core_build::build_static_library(CORE, &[unit], &[src])
}
