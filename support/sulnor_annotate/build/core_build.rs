// Compiles C++ sources with the `cc` crate into a static archive and links
// it, with the C++ runtime, into the proc-macro library.
//
// Shared through `#[path]` by the library's build script and by test-only
// crates that link the core with extra C++ of their own; each caller chooses
// its sources. The proc macro runs inside the compiler, so everything is built
// for the host: cargo gives a proc-macro's build script the host as TARGET.

// Each build script that shares this module uses only its part of it.
#![allow(dead_code)]

use std::env;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// Tells cargo to run the build script again when anything below `dir`
/// changes, headers included (the compiler reads them; cc never sees them),
/// and returns the `.cc` files below it.
pub fn watch_tree(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let (folders, files) = walk(dir)?;
    for path in folders.iter().chain(&files) {
        println!("cargo:rerun-if-changed={}", path.display());
    }
    Ok(files
        .into_iter()
        .filter(|path| has_extension(path, "cc"))
        .collect())
}

/// The core's translation unit, after telling cargo to run the build script
/// again when it or a C++ source or header below `src` changes, and for
/// nothing else there: the Rust beside them is not the build script's
/// business. Fails, naming the file, when a C++ source below `src` is not
/// included by the unit, which would leave it uncompiled until something
/// calls it.
pub fn watch_core(src: &Path) -> Result<Vec<PathBuf>, String> {
    let (_, files) = walk(src)?;
    let unit = src
        .parent()
        .unwrap_or_else(|| Path::new(""))
        .join("build")
        .join(CORE_UNIT);
    for path in files
        .iter()
        .filter(|path| has_extension(path, "cc") || has_extension(path, "h"))
        .chain(std::iter::once(&unit))
    {
        println!("cargo:rerun-if-changed={}", path.display());
    }
    let text =
        fs::read_to_string(&unit).map_err(|e| format!("cannot read {}: {}", unit.display(), e))?;
    let included: Vec<PathBuf> = text
        .lines()
        .filter_map(|line| line.strip_prefix("#include \"")?.strip_suffix('"'))
        .map(|include| src.join(include))
        .collect();
    if let Some(missing) = files
        .iter()
        .find(|path| has_extension(path, "cc") && !included.contains(path))
    {
        return Err(format!(
            "the C++ source {} is not compiled: include it from {}",
            missing.display(),
            unit.display()
        ));
    }
    Ok(vec![unit])
}

/// The folders and the files below `dir`, in the order the file system
/// lists them: nothing here depends on it.
fn walk(dir: &Path) -> Result<(Vec<PathBuf>, Vec<PathBuf>), String> {
    let mut folders = Vec::new();
    let mut files = Vec::new();
    let mut pending = vec![dir.to_path_buf()];
    while let Some(current) = pending.pop() {
        let entries = fs::read_dir(&current)
            .map_err(|e| format!("cannot read {}: {}", current.display(), e))?;
        for entry in entries {
            let path = entry
                .map_err(|e| format!("cannot read {}: {}", current.display(), e))?
                .path();
            if path.is_dir() {
                pending.push(path);
            } else {
                files.push(path);
            }
        }
        folders.push(current);
    }
    Ok((folders, files))
}

fn has_extension(path: &Path, extension: &str) -> bool {
    path.extension().map_or(false, |e| e == extension)
}

/// The file in the `build` folder next to `src` that includes every C++
/// source of the library's `src`.
const CORE_UNIT: &str = "core.cc";

/// The optimisation level of every C++ source built here, as the explicit
/// `-O<level>` flag, which comes after cc's own level and after `CXXFLAGS`,
/// so that neither cargo's profile (a user's proc-macro dependency is built at
/// opt-level 0) nor a user's `-O0` changes it, and `CRATE_CC_NO_DEFAULTS`,
/// which drops cc's default flags, keeps it. Every user compiles the core in
/// every clean build: `-O1` takes a quarter less CPU than `-O2` for a cost per
/// use that callgrind barely sees.
const OPT_LEVEL: u32 = 1;

/// Compiles `sources` as C++20 into the archive `lib<name>.a` and tells
/// cargo to link it. Always optimised at `OPT_LEVEL` and without debug
/// information, whatever cargo's profile or `CXXFLAGS` say: the core runs
/// inside the compiler, and a debug build of it would only slow every
/// expansion and enlarge the library. Documentation builds (`DOCS_RS`)
/// compile it too: rustdoc runs the macros of the crate it documents, so a
/// dependent's docs need the library loaded.
pub fn build_static_library(
    name: &str,
    sources: &[PathBuf],
    include_dirs: &[&Path],
) -> Result<(), String> {
    watch_compiler_variables();
    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let linux = target_os == "linux";

    let mut build = cc::Build::new();
    build
        .cpp(true)
        // cc's own debug flag, on every compiler; a user's `-g` is undone
        // below.
        .debug(false)
        // Explicitly on: cc drops its warning flags when CXXFLAGS is set.
        .warnings(true)
        .extra_warnings(true)
        .includes(include_dirs)
        .files(absolute_sources(sources)?);
    check_archiver(linux)?;
    let compiler = build.try_get_compiler().map_err(|e| {
        compiler_needed(
            "cannot find a C++ compiler for the C++ core of sulnor_annotate.",
            &e,
        )
    })?;
    // Each flag the core needs is given explicitly, after CXXFLAGS, so that
    // it stays when CRATE_CC_NO_DEFAULTS drops cc's own.
    if compiler.is_like_msvc() {
        // cc 1.0.73 has no `std` setting and sets no exception model; the
        // runtime is cc's default. The sources are UTF-8.
        build
            .flag("/std:c++20")
            .flag("/EHsc")
            .flag("/utf-8")
            .flag(&format!("/O{}", OPT_LEVEL));
    } else {
        build
            .flag("-std=c++20")
            .flag(&format!("-O{}", OPT_LEVEL))
            .flag("-g0")
            .flag("-fvisibility=hidden")
            .flag("-fvisibility-inlines-hidden")
            .flag("-Wno-missing-field-initializers");
        if target_os != "windows" {
            // The archive goes into a shared library.
            build.flag("-fPIC");
        }
    }
    if linux {
        // The archive and the C++ runtime are linked below: the runtime
        // statically instead of cc's `dylib=stdc++`.
        build.cargo_metadata(false).cpp_link_stdlib(None);
    }
    let archive = format!("lib{}.a", name);
    build
        .try_compile(name)
        .map_err(|e| build_failed(&compiler, &archive, &e))?;
    if linux {
        let out_dir = env::var("OUT_DIR").map_err(|_| "cargo sets no OUT_DIR".to_string())?;
        println!("cargo:rustc-link-search=native={}", out_dir);
        println!("cargo:rustc-link-lib=static={}", name);
        let runtime = link_cpp_runtime(&compiler)?;
        // Older rustc (1.63 among them) exports every symbol of a proc-macro
        // library. Local, the C++ symbols (the runtime's, and the standard
        // types' vtables and type information in the core) bind within the
        // library, never to a C++ runtime in the compiler's process. One flag
        // per archive: every linker reads that form alike, where a
        // colon-separated list sends mold into unbounded memory use.
        for archive in runtime.iter().chain(std::iter::once(&archive)) {
            println!("cargo:rustc-link-arg=-Wl,--exclude-libs={}", archive);
        }
        // A symbol left undefined (a sanitizer's runtime, a C++ runtime that
        // does not match the headers) fails this link and is named there,
        // instead of making the library one that rustc cannot load, which a
        // dependent would only see as "can't find crate".
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
    Ok(())
}

/// Prints `result`'s error and exits with status 1, so that cargo shows the
/// message itself rather than a panic report.
pub fn exit_on_error(result: Result<(), String>) {
    if let Err(message) = result {
        eprintln!("error: {}", message);
        std::process::exit(1);
    }
}

/// cc names an object after its source's path below OUT_DIR, or after its
/// file name alone for an absolute path. Sources outside the package (`../`)
/// would land outside OUT_DIR, so every source is given absolute, and two with
/// the same file name are refused rather than overwriting each other's object.
fn absolute_sources(sources: &[PathBuf]) -> Result<Vec<PathBuf>, String> {
    let mut absolute = Vec::new();
    for source in sources {
        let path = fs::canonicalize(source)
            .map_err(|e| format!("cannot find the C++ source {}: {}", source.display(), e))?;
        if let Some(other) = absolute
            .iter()
            .find(|p: &&PathBuf| p.file_name() == path.file_name())
        {
            return Err(format!(
                "the C++ sources {} and {} share a file name, and so an object file",
                other.display(),
                path.display()
            ));
        }
        absolute.push(path);
    }
    Ok(absolute)
}

/// The names under which cc 1.0.73 reads a variable, in its order: with the
/// target appended (as is and with underscores), with `HOST_` in front (the
/// target is the host here), and bare.
fn variable_names(variable: &str) -> [String; 4] {
    let target = env::var("TARGET").unwrap_or_default();
    [
        format!("{}_{}", variable, target),
        format!("{}_{}", variable, underscored(&target)),
        format!("HOST_{}", variable),
        variable.to_string(),
    ]
}

/// `text` with each `-` made `_`, as in a target's variable names.
fn underscored(text: &str) -> String {
    let mut result = String::with_capacity(text.len());
    for c in text.chars() {
        result.push(if c == '-' { '_' } else { c });
    }
    result
}

/// The variable as cc reads it: the name it was found under, and its value.
fn compiler_variable(variable: &str) -> Option<(String, String)> {
    variable_names(variable)
        .iter()
        .find_map(|name| Some((name.clone(), env::var(name).ok()?)))
}

/// cc 1.0.73 reads these without telling cargo.
fn watch_compiler_variables() {
    for variable in ["CXX", "CXXFLAGS", "CXXSTDLIB", "AR", "ARFLAGS"] {
        for name in variable_names(variable) {
            println!("cargo:rerun-if-env-changed={}", name);
        }
    }
    println!("cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS");
}

/// An archiver that cannot be run is reported as such before anything is
/// compiled: cc would fail only after compiling, with an error that reads as
/// if the compiler were missing. The archiver is the one `AR` names, else, on
/// Linux, cc's default `ar` (from binutils).
fn check_archiver(linux: bool) -> Result<(), String> {
    let (source, archiver) = match compiler_variable("AR") {
        Some((name, value)) => (format!("from {}={}", name, value), value),
        None if linux => ("cc's default".to_string(), "ar".to_string()),
        None => return Ok(()),
    };
    // Asked for its version only to find out whether it runs at all.
    let run = Command::new(&archiver)
        .arg("--version")
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status();
    match run {
        Err(e) if e.kind() == ErrorKind::NotFound => Err(format!(
            "cannot find the archiver `{}` ({}), which the C++ core of \
             sulnor_annotate needs to pack its objects. Set AR to an archiver \
             such as `ar` (Debian: apt-get install binutils) or `llvm-ar`.",
            archiver, source
        )),
        _ => Ok(()),
    }
}

/// The compiler command as `CXX` would spell it: wrapper, compiler, flags.
fn command_text(compiler: &cc::Tool) -> String {
    let with_wrapper = compiler.cc_env();
    if with_wrapper.is_empty() {
        compiler.path().display().to_string()
    } else {
        with_wrapper.to_string_lossy().into_owned()
    }
}

fn compiler_needed(what_failed: &str, error: &cc::Error) -> String {
    let host = env::var("HOST").unwrap_or_default();
    // A proc macro is built for the host even when cargo builds for another
    // target, so a plain CXX meant for that target does not fit.
    let chosen = match compiler_variable("CXX") {
        Some((name, _)) if name == "CXX" => format!(
            "The compiler came from CXX. A proc macro runs inside the Rust \
             compiler, so its C++ core is built for the host, {}, also when \
             cargo builds for another target (--target); in such a build set \
             HOST_CXX (or CXX_{}) to a compiler for the host.\n",
            host, host
        ),
        _ => String::new(),
    };
    format!(
        "{}\n\
         It needs a C++20 compiler: {}. \
         Set CXX to name another, for example CXX=clang++-14.\n\
         {}\
         The compiler's own messages, if any, are above; cc reported: {}",
        what_failed, REQUIRED_COMPILERS, chosen, error
    )
}

/// cc compiles every source, then packs the objects into the archive: a
/// failing command that names the archive is the archiver's (a failing
/// archiver, a full disk), for which another compiler is no remedy.
fn build_failed(compiler: &cc::Tool, archive: &str, error: &cc::Error) -> String {
    let reported = error.to_string();
    if reported.contains(archive) {
        format!(
            "cannot pack the compiled C++ core of sulnor_annotate into {}: the \
             archiver failed. Its own messages, with the system's reason, are in \
             the warnings above; cc reported: {}",
            archive, reported
        )
    } else {
        let tried = format!(
            "cannot build the C++ core of sulnor_annotate with the compiler `{}`.",
            command_text(compiler)
        );
        compiler_needed(&tried, error)
    }
}

/// The oldest compilers and standard libraries that build and pass the tests.
const REQUIRED_COMPILERS: &str = "g++ 11, clang++ 13 with libstdc++, or clang++ with \
     libc++ 13 (CXX=\"clang++ -stdlib=libc++\"), or newer";

/// Links the C++ runtime that `CXXSTDLIB` names, as cc does: libstdc++ for
/// `stdc++`, libc++ with libc++abi for `c++`, none for an empty value, the
/// named shared library otherwise. Unset, it is the library the compiler
/// compiles against (`-stdlib=libc++` in `CXX` or `CXXFLAGS`, or the
/// compiler's default), so that the objects and the runtime always match.
/// The first two are linked from their static archives, so that loading the
/// library into the compiler loads no C++ runtime (a missing or too old one
/// makes rustc report only that it cannot find the crate); Debian builds
/// those archives position-independent. Their unwinder calls go to libgcc_s,
/// which rustc links for std already. Returns the file names of the archives
/// linked.
fn link_cpp_runtime(compiler: &cc::Tool) -> Result<Vec<String>, String> {
    let stdlib = match compiler_variable("CXXSTDLIB") {
        Some((_, value)) => value,
        None => compiled_against(compiler)?.to_string(),
    };
    match stdlib.as_str() {
        "stdc++" => Ok(vec![link_static_library(compiler, "stdc++")?]),
        "c++" => {
            let libcxx = link_static_library(compiler, "c++")?;
            // Debian's libc++.a holds libc++abi's objects as well; elsewhere
            // they are only in libc++abi.a. Named as a file, which rustc puts
            // after everything else, that archive fills in only what is still
            // undefined. As a static library rustc 1.63 would link it whole,
            // as it does every static library of a proc macro, and define
            // those symbols twice.
            let (abi, _) = find_static_archive(compiler, "c++abi")?;
            println!("cargo:rustc-link-arg={}", abi.display());
            Ok(vec![libcxx, "libc++abi.a".to_string()])
        }
        "" => Ok(Vec::new()),
        other => {
            println!("cargo:rustc-link-lib={}", other);
            Ok(Vec::new())
        }
    }
}

/// The `CXXSTDLIB` name of the standard library that the compiler, with
/// its flags, compiles against: libc++ defines `_LIBCPP_VERSION` in every
/// header, libstdc++ does not.
fn compiled_against(compiler: &cc::Tool) -> Result<&'static str, String> {
    let failed = |e: &dyn std::fmt::Display| {
        format!(
            "cannot ask the C++ compiler `{}` which standard library it uses: {}",
            command_text(compiler),
            e
        )
    };
    let out_dir = env::var("OUT_DIR").map_err(|_| "cargo sets no OUT_DIR".to_string())?;
    let probe = Path::new(&out_dir).join("standard_library_probe.cc");
    fs::write(&probe, "#include <version>\n").map_err(|e| failed(&e))?;
    let output = compiler
        .to_command()
        .args(["-E", "-dM"])
        .arg(&probe)
        .output()
        .map_err(|e| failed(&e))?;
    if !output.status.success() {
        return Err(failed(&String::from_utf8_lossy(&output.stderr)));
    }
    let macros = String::from_utf8_lossy(&output.stdout);
    Ok(if macros.contains("#define _LIBCPP_VERSION ") {
        "c++"
    } else {
        "stdc++"
    })
}

/// Links `lib<library>.a` from where the compiler finds it and returns that
/// file name.
fn link_static_library(compiler: &cc::Tool, library: &str) -> Result<String, String> {
    let (path, archive) = find_static_archive(compiler, library)?;
    let dir = path.parent().unwrap_or_else(|| Path::new("/"));
    println!("cargo:rustc-link-search=native={}", dir.display());
    println!("cargo:rustc-link-lib=static={}", library);
    Ok(archive)
}

/// Where the compiler finds `lib<library>.a`, and that file name.
fn find_static_archive(compiler: &cc::Tool, library: &str) -> Result<(PathBuf, String), String> {
    let archive = format!("lib{}.a", library);
    let mut command = compiler.to_command();
    command.arg(format!("-print-file-name={}", archive));
    let output = command
        .output()
        .map_err(|e| format!("cannot run {:?}: {}", command, e))?;
    let printed = String::from_utf8_lossy(&output.stdout).trim().to_string();
    let path = PathBuf::from(&printed);
    // A compiler that has no such file prints the bare name back.
    if !output.status.success() || !path.is_absolute() || !path.exists() {
        let remedy = if library == "stdc++" {
            "Debian: apt-get install libstdc++-N-dev, for the GCC N (11 or newer) \
             whose headers the compiler uses"
        } else {
            "Debian: apt-get install libc++-N-dev libc++abi-N-dev, for the \
             libc++ N (13 or newer) of the clang in use; with CXXSTDLIB=c++ the \
             compiler must use libc++ too, as CXX=\"clang++ -stdlib=libc++\" does"
        };
        return Err(format!(
            "the C++ compiler `{}` has no {} to link statically ({}); it printed: {}{}",
            command_text(compiler),
            archive,
            remedy,
            printed,
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    Ok((path, archive))
}
