//! The library built for a Windows host with the GNU toolchain
//! (`x86_64-pc-windows-gnu`), on Linux: Debian's rustc for that target links
//! the proc-macro DLL with the link lines a build script printed, and
//! MinGW-w64's objdump reads what the DLL imports and exports.

use std::path::{Path, PathBuf};
use std::process::Command;

pub const TARGET: &str = "x86_64-pc-windows-gnu";
/// Debian's rustc, the only one here with a standard library for `TARGET`.
const RUSTC: &str = "/usr/bin/rustc";
const STANDARD_LIBRARY: &str = "/usr/lib/rustlib/x86_64-pc-windows-gnu/lib";
/// MinGW-w64's compilers of the posix thread model, whose libstdc++ the core
/// is linked with.
pub const CXX: &str = "x86_64-w64-mingw32-g++-posix";
const LINKER: &str = "x86_64-w64-mingw32-gcc-posix";
const OBJDUMP: &str = "x86_64-w64-mingw32-objdump";

/// The Debian packages of the tools above that are not installed.
pub fn missing_packages() -> Vec<&'static str> {
    let runs = |program: &str| Command::new(program).arg("--version").output().is_ok();
    let mut missing = Vec::new();
    if !Path::new(RUSTC).is_file() {
        missing.push("rustc");
    }
    if !Path::new(STANDARD_LIBRARY).is_dir() {
        missing.push("libstd-rust-dev-windows");
    }
    if !runs(CXX) || !runs(LINKER) || !runs(OBJDUMP) {
        missing.push("g++-mingw-w64-x86-64-posix");
    }
    missing
}

/// The link lines of a build script's output, as rustc's arguments, in
/// their order; every other line is left out.
pub fn link_arguments(build_script_stdout: &str) -> Vec<String> {
    // The line's prefix, then rustc's option and what goes before the value.
    const LINK_LINES: &[(&str, &str, &str)] = &[
        ("cargo:rustc-link-search=", "-L", ""),
        ("cargo:rustc-link-lib=", "-l", ""),
        ("cargo:rustc-link-arg=", "-C", "link-arg="),
    ];
    let mut arguments = Vec::new();
    for line in build_script_stdout.lines() {
        for (prefix, option, value_prefix) in LINK_LINES {
            if let Some(value) = line.strip_prefix(prefix) {
                arguments.push(option.to_string());
                arguments.push(format!("{}{}", value_prefix, value));
            }
        }
    }
    arguments
}

/// Links the library's crate into `out_dir` as a proc-macro DLL for
/// `TARGET`, as cargo would with `link_arguments`, and returns the DLL.
pub fn build_dll(out_dir: &Path, link_arguments: &[String]) -> PathBuf {
    super::run_ok(
        Command::new(RUSTC)
            .args(["--target", TARGET, "--crate-type", "proc-macro"])
            .args(["--edition", "2021", "--crate-name", "sulnor_annotate"])
            .args(["--extern", "proc_macro", "-C"])
            .arg(format!("linker={}", LINKER))
            .arg("--out-dir")
            .arg(out_dir)
            .arg(super::package_dir().join("src/lib.rs"))
            .args(link_arguments),
    );
    out_dir.join("sulnor_annotate.dll")
}

/// The DLLs of the C++ runtime that a MinGW-w64 build links unless told to
/// link it statically, as their names start.
const RUNTIME_DLLS: &[&str] = &["libstdc++", "libgcc_s", "libwinpthread", "libc++"];

/// Asserts that the proc-macro DLL at `dll` carries its C++ runtime inside:
/// it imports no runtime DLL and exports no C++ symbol, while its
/// proc-macro table is exported.
pub fn assert_cpp_runtime_inside(dll: &Path) {
    let headers = super::run_ok(Command::new(OBJDUMP).arg("-p").arg(dll));
    // `\tDLL Name: KERNEL32.dll`
    let imports: Vec<&str> = headers
        .lines()
        .filter_map(|line| line.trim().strip_prefix("DLL Name: "))
        .collect();
    let runtime_imports: Vec<&&str> = imports
        .iter()
        .filter(|name| {
            let name = name.to_ascii_lowercase();
            RUNTIME_DLLS.iter().any(|runtime| name.starts_with(runtime))
        })
        .collect();
    assert!(
        runtime_imports.is_empty(),
        "{} imports the C++ runtime: {:?} (all: {:?})",
        dll.display(),
        runtime_imports,
        imports
    );

    // After `[Ordinal/Name Pointer] Table`, up to a blank line:
    // `\t[   0] name`.
    let exports: Vec<&str> = headers
        .lines()
        .skip_while(|line| !line.contains("[Ordinal/Name Pointer] Table"))
        .skip(1)
        .take_while(|line| !line.trim().is_empty())
        .filter_map(|line| line.split(']').nth(1).map(str::trim))
        .collect();
    assert!(
        exports
            .iter()
            .any(|name| name.starts_with("__rustc_proc_macro_decls_")),
        "the proc-macro table is not among the exports of {}:\n{}",
        dll.display(),
        headers
    );
    let cpp_exports: Vec<&&str> = exports
        .iter()
        .filter(|name| {
            (name.starts_with("_Z") && !super::linkage::is_rust_symbol(name))
                || name.starts_with("__cxa_")
                || name.starts_with("__gxx_")
        })
        .collect();
    assert!(
        cpp_exports.is_empty(),
        "{} exports C++ symbols: {:?}",
        dll.display(),
        cpp_exports
    );
}
