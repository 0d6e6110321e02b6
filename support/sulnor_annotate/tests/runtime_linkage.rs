//! The C++ runtime is linked into the library itself: loading it into the
//! compiler loads no libstdc++.so, expects none of its symbols from a library
//! the compiler happens to have loaded, and exports none of its own.
#![cfg(target_os = "linux")]

mod support;

use std::path::Path;
use std::process::Command;

fn readelf(options: &[&str], library: &Path) -> String {
    let output = Command::new("readelf")
        .args(options)
        .arg(library)
        .output()
        .unwrap_or_else(|e| panic!("cannot run readelf (binutils): {}", e));
    assert!(
        output.status.success(),
        "readelf {:?} failed:\n{}",
        options,
        String::from_utf8_lossy(&output.stderr)
    );
    String::from_utf8_lossy(&output.stdout).into_owned()
}

/// Rust's legacy mangling ends every name with a hash: `…17h<16 hex>E`.
fn is_rust_symbol(name: &str) -> bool {
    let body = match name.strip_suffix('E') {
        Some(body) => body,
        None => return false,
    };
    body.len() > 19
        && body.is_char_boundary(body.len() - 19)
        && body[body.len() - 19..].starts_with("17h")
        && body[body.len() - 16..]
            .bytes()
            .all(|b| b.is_ascii_hexdigit())
}

#[test]
fn the_cpp_runtime_is_inside_the_library() {
    let library = support::library();

    // ` 0x…1 (NEEDED)  Shared library: [libc.so.6]`
    let dynamic = readelf(&["--dynamic", "--wide"], &library);
    let needed: Vec<&str> = dynamic
        .lines()
        .filter(|line| line.contains("(NEEDED)"))
        .filter_map(|line| line.split('[').nth(1)?.split(']').next())
        .collect();
    assert!(
        needed.iter().any(|name| name.starts_with("libc.so")),
        "no libc among the dynamic dependencies: {:?}\n{}",
        needed,
        dynamic
    );
    assert!(
        needed
            .iter()
            .all(|name| !name.starts_with("libstdc++") && !name.starts_with("libc++")),
        "{} needs a shared C++ runtime: {:?}",
        library.display(),
        needed
    );

    // `  12: 0000… 8 FUNC GLOBAL DEFAULT 21 name@VERSION`
    let symbols = readelf(&["--dyn-syms", "--wide"], &library);
    let mut proc_macro_table = false;
    let mut runtime_references = Vec::new();
    let mut cpp_symbols = Vec::new();
    for line in symbols.lines() {
        let fields: Vec<&str> = line.split_whitespace().collect();
        if fields.len() < 8 || !fields[0].ends_with(':') {
            continue;
        }
        let (section, name) = (fields[6], fields[7]);
        let defined = section != "UND";
        proc_macro_table |= defined && name.starts_with("__rustc_proc_macro_decls_");
        if name.contains("@GLIBCXX_") || name.contains("@CXXABI_") {
            runtime_references.push(name);
        }
        // A C++ name here is either exported or expected from a runtime the
        // compiler happens to load. (Older rustc exports Rust's own symbols,
        // which share the prefix.)
        if name.starts_with("_Z") && !is_rust_symbol(name) {
            cpp_symbols.push(name);
        }
    }
    assert!(
        proc_macro_table,
        "the proc-macro table is not among the dynamic symbols:\n{}",
        symbols
    );
    assert!(
        runtime_references.is_empty(),
        "symbols of the shared C++ runtime: {:?}",
        runtime_references
    );
    assert!(
        cpp_symbols.is_empty(),
        "C++ symbols in the dynamic symbol table: {:?}",
        cpp_symbols
    );
}
