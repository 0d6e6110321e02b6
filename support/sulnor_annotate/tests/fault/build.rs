// Builds the library's C++ core together with this crate's test entries.

#[path = "../../build/core_build.rs"]
mod core_build;

use std::path::Path;

fn main() {
    core_build::exit_on_error(build());
}

fn build() -> Result<(), String> {
    let library_src = Path::new("../../src");
    // The library's translation units, as its own build.rs builds them.
    let mut sources = vec![core_build::checked_core_unit(library_src)?];
    sources.extend(core_build::watch_tree(Path::new("cpp"))?);
    core_build::build_static_library("sulnor_fault_core", &sources, &[library_src])
}
