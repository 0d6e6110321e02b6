// Builds the library's C++ core together with this crate's failing entries.

#[path = "../../build/core_build.rs"]
mod core_build;

use std::path::Path;

fn main() {
    let library_src = Path::new("../../src");
    let mut sources = core_build::cc_files_below(library_src);
    sources.extend(core_build::cc_files_below(Path::new("cpp")));
    core_build::build_static_library("sulnor_fault_core", &sources, &[library_src.to_path_buf()]);
}
