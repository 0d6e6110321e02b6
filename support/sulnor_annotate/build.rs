// Builds the C++ core of the library and links it statically.

#[path = "build/core_build.rs"]
mod core_build;

use std::path::Path;

fn main() {
    let src = Path::new("src");
    let sources = core_build::cc_files_below(src);
    core_build::build_static_library("sulnor_annotate_core", &sources, &[src.to_path_buf()]);
}
