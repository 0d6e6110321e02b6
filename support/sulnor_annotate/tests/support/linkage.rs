//! What a built library links and exports, read with readelf (binutils).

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

/// Rust's legacy mangling ends every name with a hash: `…17h<16 hex>E`,
/// which LLVM follows with `.llvm.<number>` on the internal symbols it
/// promotes.
pub fn is_rust_symbol(name: &str) -> bool {
    let name = name.find(".llvm.").map_or(name, |at| &name[..at]);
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

/// The shared libraries that `library` needs, by name.
pub fn needed_libraries(library: &Path) -> Vec<String> {
    // ` 0x…1 (NEEDED)  Shared library: [libc.so.6]`
    readelf(&["--dynamic", "--wide"], library)
        .lines()
        .filter(|line| line.contains("(NEEDED)"))
        .filter_map(|line| Some(line.split('[').nth(1)?.split(']').next()?.to_string()))
        .collect()
}

/// Asserts that the proc-macro library at `library` carries its C++ runtime
/// inside: it needs no shared C++ runtime, expects none of its symbols from
/// a library the compiler happens to have loaded, and exports no C++ symbol
/// of its own, while its proc-macro table is exported.
pub fn assert_cpp_runtime_inside(library: &Path) {
    let needed = needed_libraries(library);
    assert!(
        needed.iter().any(|name| name.starts_with("libc.so")),
        "no libc among the dynamic dependencies of {}: {:?}",
        library.display(),
        needed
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
    let symbols = readelf(&["--dyn-syms", "--wide"], library);
    let mut proc_macro_table = false;
    let mut runtime_references = Vec::new();
    let mut cpp_symbols = Vec::new();
    for line in symbols.lines() {
        let fields: Vec<&str> = line.split_whitespace().collect();
        if fields.len() < 8 || !fields[0].ends_with(':') {
            continue;
        }
        let (binding, section, name) = (fields[4], fields[6], fields[7]);
        let defined = section != "UND";
        proc_macro_table |= defined && name.starts_with("__rustc_proc_macro_decls_");
        if name.contains("@GLIBCXX_") || name.contains("@CXXABI_") {
            runtime_references.push(name);
        }
        // A C++ name here is either exported or expected from a runtime the
        // compiler happens to load. (Older rustc exports Rust's own symbols,
        // which share the prefix.) A weak reference is neither: it loads
        // without a definition. mold keeps libstdc++'s optional ones (to the
        // transactional-memory runtime, to `__cxa_pure_virtual`) in the
        // table, where the other linkers drop them.
        let optional = !defined && binding == "WEAK";
        if name.starts_with("_Z") && !is_rust_symbol(name) && !optional {
            cpp_symbols.push(name);
        }
    }
    assert!(
        proc_macro_table,
        "the proc-macro table is not among the dynamic symbols of {}:\n{}",
        library.display(),
        symbols
    );
    assert!(
        runtime_references.is_empty(),
        "symbols of the shared C++ runtime in {}: {:?}",
        library.display(),
        runtime_references
    );
    assert!(
        cpp_symbols.is_empty(),
        "C++ symbols in the dynamic symbol table of {}: {:?}",
        library.display(),
        cpp_symbols
    );
}

/// Asserts that the object at `object` is built as the core must be, whatever
/// the user's flags: every symbol it defines for others hidden, so that only
/// the C ABI reaches the library and nothing C++ can be exported where no
/// `--exclude-libs` hides it; no debug information; machine code, never a
/// compiler's intermediate form that another linker cannot read.
#[allow(dead_code)] // Not every test binary reads objects.
pub fn assert_built_as_the_core(object: &Path) {
    let mut visible = Vec::new();
    for line in readelf(&["--syms", "--wide"], object).lines() {
        let fields: Vec<&str> = line.split_whitespace().collect();
        let numbered = fields.first().and_then(|field| field.strip_suffix(':'));
        if fields.len() < 8 || numbered.map_or(true, |number| number.parse::<u32>().is_err()) {
            continue;
        }
        let (binding, visibility, section) = (fields[4], fields[5], fields[6]);
        if binding != "LOCAL" && section != "UND" && visibility != "HIDDEN" {
            visible.push(fields[7].to_string());
        }
    }
    assert!(
        visible.is_empty(),
        "{} defines symbols that are not hidden: {:?}",
        object.display(),
        visible
    );
    let sections = readelf(&["--sections", "--wide"], object);
    let unwanted: Vec<&str> = sections
        .split_whitespace()
        .filter(|word| {
            word.starts_with(".debug_")
                || word.starts_with(".gnu.lto_")
                || word.starts_with(".llvm")
        })
        .collect();
    assert!(
        unwanted.is_empty(),
        "{} has debug information or a compiler's intermediate form: {:?}",
        object.display(),
        unwanted
    );
}
