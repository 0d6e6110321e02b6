// Compiles C++ sources with the system's C++ compiler into a static archive
// and links it, with the C++ runtime, into the proc-macro library.
//
// Shared through `#[path]` by the library's build script and by test-only
// crates that link the core with extra C++ of their own; each caller chooses
// its sources. The proc macro runs inside the compiler, so everything is built
// for the host: cargo gives a proc-macro's build script the host as TARGET.
// The compiler, its flags, the archiver and the C++ runtime come from the
// variables Rust users set for C++ in build scripts, each read once, under
// the names and in the order they are read for a build whose target is the
// host.

use std::env;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

/// Tells cargo to run the build script again when anything below `dir`
/// changes, headers included, and returns the `.cc` files below it.
#[allow(dead_code)] // Only the test-only crates build C++ of their own.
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

/// The core's translation unit, checked to include every C++ source below
/// `src`, which would otherwise stay uncompiled until something calls it.
/// Tells cargo to run the build script again when the unit or anything in a
/// folder below `src` changes, a new source there included (cargo watches a
/// folder as a whole, so the adapter's Rust in `host/` reruns it too), but
/// not for the files of `src` itself, the adapter's root. A new folder is
/// seen only when something else runs the script again.
#[allow(dead_code)] // The test-only crate of the literal writer builds no core.
pub fn checked_core_unit(src: &Path) -> Result<PathBuf, String> {
    let (folders, files) = walk(src)?;
    let unit = src
        .parent()
        .unwrap_or_else(|| Path::new(""))
        .join("build")
        .join(CORE_UNIT);
    for path in folders
        .iter()
        .filter(|folder| folder.as_path() != src)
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
    Ok(unit)
}

/// The folders and the files below `dir`, `dir` first, in the order the
/// file system lists them: nothing here depends on it.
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

/// Flags that serve the build but not the core, which `CRATE_CC_NO_DEFAULTS`
/// drops: sections the linker can drop one by one, and the warnings a
/// developer of the library reads.
const DEFAULT_FLAGS: &[&str] = &[
    "-ffunction-sections",
    "-fdata-sections",
    "-Wall",
    "-Wextra",
    "-Wno-missing-field-initializers",
];

/// What the core needs, after the user's flags so that none of theirs
/// changes it. It runs inside the Rust compiler: optimised whatever cargo's
/// profile (a proc-macro dependency is built at opt-level 0), at `-O1`,
/// which takes a quarter less CPU to compile than `-O2`, which every user
/// pays in every clean build, for a cost per use that callgrind barely
/// sees; without debug information, which would only enlarge the library;
/// position-independent, as it goes into a shared library; with hidden
/// symbols, so that only the C ABI is visible; and as machine code, which
/// every linker reads (with a `-flto` it would be the compiler's own form).
const CORE_FLAGS: &[&str] = &[
    "-std=c++20",
    "-O1",
    "-g0",
    "-fPIC",
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
    "-fno-lto",
];

/// Compiles `sources` as C++20 into the archive `lib<name>.a` and tells
/// cargo to link it with the C++ runtime. Documentation builds (`DOCS_RS`)
/// compile it too: rustdoc runs the macros of the crate it documents, so a
/// dependent's docs need the library loaded.
pub fn build_static_library(
    name: &str,
    sources: &[PathBuf],
    include_dirs: &[&Path],
) -> Result<(), String> {
    let host = Host::read()?;
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").ok_or("cargo sets no OUT_DIR")?);
    let compiler = Tool::read("CXX", "c++", &host);
    let flags = Flags::read(&host);
    let archiver = Tool::read("AR", "ar", &host);
    let stdlib = variable("CXXSTDLIB", &host);
    let defaults = env::var_os("CRATE_CC_NO_DEFAULTS").is_none();
    println!("cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS");
    // The compiler with every flag of the core's compile, in their order.
    let core_command = || {
        let mut command = compiler.command();
        if defaults {
            command.args(DEFAULT_FLAGS);
        }
        // The core's own headers first, whatever folders the user adds.
        for dir in include_dirs {
            command.arg("-I").arg(dir);
        }
        command.args(&flags.values).args(CORE_FLAGS);
        command
    };

    check_archiver(&archiver)?;
    let probe = Probe::run(core_command(), &compiler, &flags, &out_dir)?;
    host.check_compiler(&compiler, &flags, &probe)?;
    let compiled_against = probe.standard_library(&compiler, &flags)?;
    let runtime = Runtime::choose(stdlib, compiled_against, &compiler)?;

    let mut objects = Vec::new();
    for source in sources {
        let object = object_path(&out_dir, source, &objects)?;
        let mut command = core_command();
        command.arg("-c").arg(source).arg("-o").arg(&object);
        let output = compiler.run(command, &flags)?;
        // Warnings reach the developers of the library and of a path
        // dependency; cargo hides them from everyone else.
        for line in String::from_utf8_lossy(&output.stderr).lines() {
            println!("cargo:warning={}", line);
        }
        objects.push(object);
    }

    let archive = format!("lib{}.a", name);
    pack(&archiver, &out_dir, &archive, &objects)?;
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", name);
    runtime.link(&compiler, &flags, &host, &archive)
}

/// Prints `result`'s error and exits with status 1, so that cargo shows the
/// message itself rather than a panic report.
pub fn exit_on_error(result: Result<(), String>) {
    if let Err(message) = result {
        eprintln!("error: {}", message);
        std::process::exit(1);
    }
}

/// The object of `source` in `out_dir`, named after the source's file name;
/// two sources of the same name are refused rather than overwriting each
/// other's object.
fn object_path(out_dir: &Path, source: &Path, taken: &[PathBuf]) -> Result<PathBuf, String> {
    let file_name = source
        .file_name()
        .ok_or_else(|| format!("the C++ source {} has no file name", source.display()))?;
    let object = out_dir.join(file_name).with_extension("o");
    if taken.contains(&object) {
        return Err(format!(
            "two C++ sources are named {}, and so would be their objects",
            file_name.to_string_lossy()
        ));
    }
    Ok(object)
}

/// The names under which a variable is read, in their order: with the
/// target appended (as is and with underscores, the one a shell can set),
/// with `HOST_` in front (the target is the host here), and bare. Each is
/// watched.
fn variable_names(variable: &str, host: &Host) -> [String; 4] {
    let names = [
        format!("{}_{}", variable, host.triple),
        format!("{}_{}", variable, host.underscored()),
        format!("HOST_{}", variable),
        variable.to_string(),
    ];
    for name in &names {
        println!("cargo:rerun-if-env-changed={}", name);
    }
    names
}

/// The first of the variable's names that is set, and its value.
fn variable(variable: &str, host: &Host) -> Option<(String, String)> {
    variable_names(variable, host).into_iter().find_map(|name| {
        let value = env::var(&name).ok()?;
        Some((name, value))
    })
}

/// A variable's value as words, split at white space.
fn words(value: &str) -> Vec<String> {
    value.split_whitespace().map(String::from).collect()
}

/// The machine the core is built for, as cargo describes it.
struct Host {
    triple: String,
    os: String,
    arch: String,
    pointer_width: String,
}

impl Host {
    fn read() -> Result<Host, String> {
        let cfg = |name: &str| env::var(format!("CARGO_CFG_TARGET_{}", name)).unwrap_or_default();
        let host = Host {
            triple: env::var("TARGET").unwrap_or_default(),
            os: cfg("OS"),
            arch: cfg("ARCH"),
            pointer_width: cfg("POINTER_WIDTH"),
        };
        if host.os == "windows" {
            return Err(format!(
                "sulnor_annotate builds its C++ core on Linux, macOS and other Unix hosts; \
                 this host, {}, is Windows, which it does not support",
                host.triple
            ));
        }
        Ok(host)
    }

    /// The triple as a variable name a shell can set spells it.
    fn underscored(&self) -> String {
        self.triple.replace('-', "_")
    }

    /// How to name a compiler for the host.
    fn compiler_advice(&self) -> String {
        format!(
            "set HOST_CXX or CXX_{} to one for the host, {}",
            self.underscored(),
            self.triple
        )
    }

    /// Refuses a compiler that builds for another machine, as a plain `CXX`
    /// (or `CXXFLAGS`) meant for the target of a cross build does.
    fn check_compiler(&self, compiler: &Tool, flags: &Flags, probe: &Probe) -> Result<(), String> {
        let arch_differs = probe.arch != "unknown" && probe.arch != self.arch;
        let width_differs =
            probe.pointer_bits != "unknown" && probe.pointer_bits != self.pointer_width;
        if !arch_differs && !width_differs {
            return Ok(());
        }
        let flags_advice = if flags.origin.is_some() {
            " (and HOST_CXXFLAGS to its flags)"
        } else {
            ""
        };
        Err(format!(
            "the C++ compiler `{}` ({}{}) builds for {} with {}-bit pointers, not for the host: \
             a proc macro runs inside the Rust compiler, so its C++ core is built for the host \
             also in a cross build; {}{}",
            compiler.text(),
            compiler.origin,
            flags.origin_text(),
            probe.arch,
            probe.pointer_bits,
            self.compiler_advice(),
            flags_advice
        ))
    }
}

/// A program the user can name in a variable, with the arguments that come
/// with it (`ccache g++` is the program `ccache` with the argument `g++`),
/// where it came from, for messages, and the variable that names it.
struct Tool {
    program: String,
    arguments: Vec<String>,
    origin: String,
    variable: String,
    /// For a plain `CXX`, what a cross build, which sets it for its
    /// target, needs besides.
    cross_build_advice: String,
}

impl Tool {
    fn read(base: &str, default: &str, host: &Host) -> Tool {
        let found = variable(base, host);
        // A plain CXX is what a cross build sets for its target.
        let plain_cxx = matches!(&found, Some((name, _)) if name == "CXX");
        let (origin, variable, mut words) = match found {
            // A path with spaces in it names one program.
            Some((name, value)) if Path::new(&value).is_file() => {
                (format!("from {}={}", name, value), name, vec![value])
            }
            Some((name, value)) => (format!("from {}={}", name, value), name, words(&value)),
            None => (
                format!("the default, as {} is not set", base),
                base.to_string(),
                Vec::new(),
            ),
        };
        let program = if words.is_empty() {
            default.to_string()
        } else {
            words.remove(0)
        };
        let cross_build_advice = if plain_cxx {
            format!(
                "; in a cross build, where CXX names the target's compiler, {}",
                host.compiler_advice()
            )
        } else {
            String::new()
        };
        Tool {
            program,
            arguments: words,
            origin,
            variable,
            cross_build_advice,
        }
    }

    fn command(&self) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.arguments);
        command
    }

    /// The tool as a variable would spell it.
    fn text(&self) -> String {
        let mut text = self.program.clone();
        for argument in &self.arguments {
            text.push(' ');
            text.push_str(argument);
        }
        text
    }

    /// Runs the compiler and returns its output if it succeeded.
    fn run(&self, mut command: Command, flags: &Flags) -> Result<Output, String> {
        let output = command
            .stdin(Stdio::null())
            .output()
            .map_err(|e| self.not_started(&e))?;
        if output.status.success() {
            return Ok(output);
        }
        // Its whole report stays readable above the one line that sums it
        // up.
        eprint!("{}", String::from_utf8_lossy(&output.stderr));
        Err(self.failed(flags, &first_error(&output)))
    }

    fn not_started(&self, error: &std::io::Error) -> String {
        if error.kind() != ErrorKind::NotFound {
            return format!(
                "cannot run the C++ compiler `{}` ({}): {}",
                self.text(),
                self.origin,
                error
            );
        }
        format!(
            "cannot find the C++ compiler `{}` ({}), which the C++ core of sulnor_annotate \
             needs: install a C++20 compiler ({}; Debian: apt-get install g++), or name one in \
             {}{}",
            self.program, self.origin, REQUIRED_COMPILERS, self.variable, self.cross_build_advice
        )
    }

    /// A compiler that ran and failed: its own first error line, and the
    /// C++20 advice only when that line shows a missing C++20 feature.
    fn failed(&self, flags: &Flags, error: &str) -> String {
        let advice = if lacks_cpp20(error) {
            format!("; it needs a C++20 compiler ({})", REQUIRED_COMPILERS)
        } else {
            String::new()
        };
        format!(
            "cannot build the C++ core of sulnor_annotate with the C++ compiler `{}` ({}{}): \
             {}{}",
            self.text(),
            self.origin,
            flags.origin_text(),
            error,
            advice
        )
    }
}

/// The oldest compilers and standard libraries that build and pass the tests.
const REQUIRED_COMPILERS: &str = "g++ 11, clang++ 13 with libstdc++, clang++ with libc++ 13 \
     as CXX=\"clang++ -stdlib=libc++\", or newer";

/// The first line of a tool's error output that says `error:` (a fatal one
/// included), else its first line, else its exit status.
fn first_error(output: &Output) -> String {
    let stderr = String::from_utf8_lossy(&output.stderr);
    stderr
        .lines()
        .find(|line| line.contains("error:"))
        .or_else(|| stderr.lines().find(|line| !line.trim().is_empty()))
        .map_or_else(|| output.status.to_string(), |line| line.trim().to_string())
}

/// Whether a compiler's error shows that it or its standard library lacks
/// C++20: the standard named, or a header that C++20 brought not found.
fn lacks_cpp20(error: &str) -> bool {
    let named = ["c++20", "c++2a", "C++20", "only available with"];
    named.iter().any(|text| error.contains(text)) || missing_cpp20_header(error)
}

/// `fatal error: span: No such file or directory` (g++),
/// `fatal error: 'span' file not found` (clang++), for a header of C++20.
fn missing_cpp20_header(error: &str) -> bool {
    let headers = [
        "version",
        "span",
        "concepts",
        "bit",
        "compare",
        "ranges",
        "numbers",
        "source_location",
    ];
    let rest = match error.split("fatal error: ").nth(1) {
        Some(rest) => rest,
        None => return false,
    };
    let name = rest
        .split([':', ' '])
        .next()
        .unwrap_or("")
        .trim_matches('\'');
    let not_found = rest.contains("No such file") || rest.contains("file not found");
    not_found && headers.contains(&name)
}

/// The user's flags: the first set of the four names of `CXXFLAGS`, split at
/// white space.
struct Flags {
    values: Vec<String>,
    origin: Option<String>,
}

impl Flags {
    fn read(host: &Host) -> Flags {
        match variable("CXXFLAGS", host) {
            Some((name, value)) => Flags {
                values: words(&value),
                origin: Some(format!("{}={}", name, value)),
            },
            None => Flags {
                values: Vec::new(),
                origin: None,
            },
        }
    }

    fn origin_text(&self) -> String {
        self.origin
            .as_ref()
            .map_or_else(String::new, |origin| format!(", with {}", origin))
    }
}

/// What the compiler, with the user's flags, compiles for: the machine, and
/// the standard library, if its headers are found. One preprocessor run.
struct Probe {
    arch: String,
    pointer_bits: String,
    /// `c++` for libc++, `stdc++` for any other, `None` without a C++20
    /// `<version>` header.
    stdlib: Option<&'static str>,
}

/// The preprocessor prints one `sulnor_probe` line per answer; only string
/// literals follow it, which no macro can change.
const PROBE_SOURCE: &str = r#"#if defined(__x86_64__)
sulnor_probe "arch" "x86_64"
#elif defined(__i386__)
sulnor_probe "arch" "x86"
#elif defined(__aarch64__)
sulnor_probe "arch" "aarch64"
#elif defined(__arm__)
sulnor_probe "arch" "arm"
#elif defined(__riscv) && __riscv_xlen == 64
sulnor_probe "arch" "riscv64"
#elif defined(__powerpc64__)
sulnor_probe "arch" "powerpc64"
#elif defined(__s390x__)
sulnor_probe "arch" "s390x"
#else
sulnor_probe "arch" "unknown"
#endif
#if __SIZEOF_POINTER__ == 8
sulnor_probe "pointer_bits" "64"
#elif __SIZEOF_POINTER__ == 4
sulnor_probe "pointer_bits" "32"
#endif
#if __has_include(<version>)
#include <version>
#ifdef _LIBCPP_VERSION
sulnor_probe "stdlib" "c++"
#else
sulnor_probe "stdlib" "stdc++"
#endif
#endif
"#;

impl Probe {
    /// Runs `core_command`, the compiler with the core's flags, over the
    /// probe source.
    fn run(
        mut core_command: Command,
        compiler: &Tool,
        flags: &Flags,
        out_dir: &Path,
    ) -> Result<Probe, String> {
        let source = out_dir.join("compiler_probe.cc");
        fs::write(&source, PROBE_SOURCE)
            .map_err(|e| format!("cannot write {}: {}", source.display(), e))?;
        core_command.arg("-E").arg(&source);
        let output = compiler.run(core_command, flags)?;
        let text = String::from_utf8_lossy(&output.stdout);
        let answer = |key: &str| {
            let prefix = format!("sulnor_probe \"{}\" \"", key);
            text.lines()
                .find_map(|line| Some(line.strip_prefix(&prefix)?.trim_end_matches('"')))
                .unwrap_or("unknown")
                .to_string()
        };
        let stdlib = match answer("stdlib").as_str() {
            "c++" => Some("c++"),
            "stdc++" => Some("stdc++"),
            _ => None,
        };
        Ok(Probe {
            arch: answer("arch"),
            pointer_bits: answer("pointer_bits"),
            stdlib,
        })
    }

    /// The `CXXSTDLIB` name of the standard library compiled against, or the
    /// reason why there is none: a compiler without C++20's `<version>` has no
    /// C++20 standard library.
    fn standard_library(&self, compiler: &Tool, flags: &Flags) -> Result<&'static str, String> {
        self.stdlib.ok_or_else(|| {
            format!(
                "the C++ compiler `{}` ({}{}) finds no <version> header: its C++ standard \
                 library is missing or older than C++20 (Debian: apt-get install \
                 libstdc++-12-dev, or libc++-dev libc++abi-dev for -stdlib=libc++); it needs a \
                 C++20 compiler ({})",
                compiler.text(),
                compiler.origin,
                flags.origin_text(),
                REQUIRED_COMPILERS
            )
        })
    }
}

/// An archiver that cannot be run is reported as such before anything is
/// compiled, not as a failure after the compile.
fn check_archiver(archiver: &Tool) -> Result<(), String> {
    // Asked for its version only to find out whether it runs at all.
    let run = archiver
        .command()
        .arg("--version")
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status();
    match run {
        Err(e) if e.kind() == ErrorKind::NotFound => Err(format!(
            "cannot find the archiver `{}` ({}), which the C++ core of sulnor_annotate \
             needs to pack its objects: set {} to an archiver such as `ar` (Debian: \
             apt-get install binutils) or `llvm-ar`",
            archiver.text(),
            archiver.origin,
            archiver.variable
        )),
        _ => Ok(()),
    }
}

/// Packs `objects` into a new `archive`, with its symbol index.
fn pack(archiver: &Tool, dir: &Path, archive: &str, objects: &[PathBuf]) -> Result<(), String> {
    let failed = |reason: &str| {
        format!(
            "cannot pack the compiled C++ core of sulnor_annotate into {}: the archiver `{}` \
             ({}) failed: {}",
            archive,
            archiver.text(),
            archiver.origin,
            reason
        )
    };
    let archive = dir.join(archive);
    // `ar r` would keep the members of an earlier archive.
    match fs::remove_file(&archive) {
        Err(e) if e.kind() != ErrorKind::NotFound => return Err(failed(&e.to_string())),
        _ => {}
    }
    let output = archiver
        .command()
        .arg("crs")
        .arg(&archive)
        .args(objects)
        .stdin(Stdio::null())
        .output()
        .map_err(|e| failed(&e.to_string()))?;
    if !output.status.success() {
        return Err(failed(&first_error(&output)));
    }
    Ok(())
}

/// The C++ runtime to link, as `CXXSTDLIB` names it: libstdc++ for
/// `stdc++`, libc++ with libc++abi for `c++`, none for an empty value, the
/// named shared library otherwise. Unset, it is the library the compiler
/// compiles against (`-stdlib=libc++` in `CXX` or `CXXFLAGS`, or the
/// compiler's default), so that the objects and the runtime always match.
enum Runtime {
    Stdcxx,
    Libcxx,
    Named(String),
    None,
}

impl Runtime {
    fn choose(
        stdlib: Option<(String, String)>,
        compiled_against: &'static str,
        compiler: &Tool,
    ) -> Result<Runtime, String> {
        let (name, value) = match stdlib {
            Some(setting) => setting,
            None if compiled_against == "c++" => return Ok(Runtime::Libcxx),
            None => return Ok(Runtime::Stdcxx),
        };
        let runtime = match value.as_str() {
            "stdc++" => Runtime::Stdcxx,
            "c++" => Runtime::Libcxx,
            "" => return Ok(Runtime::None),
            other => return Ok(Runtime::Named(other.to_string())),
        };
        if compiled_against == value {
            return Ok(runtime);
        }
        let how = if value == "c++" {
            " (-stdlib=libc++ in CXX or CXXFLAGS)"
        } else {
            ""
        };
        Err(format!(
            "{}={} links {}, but the C++ compiler `{}` ({}) compiles against {}, and the objects \
             need the runtime of their headers: unset {}, or have the compiler use {}{}",
            name,
            value,
            library_name(&value),
            compiler.text(),
            compiler.origin,
            library_name(compiled_against),
            name,
            library_name(&value),
            how
        ))
    }

    /// Tells cargo to link the runtime. On Linux the runtimes are linked from
    /// their static archives, so that loading the library into the compiler
    /// loads no C++ runtime (a missing or too old one makes rustc report only
    /// that it cannot find the crate); Debian builds those archives
    /// position-independent, and their unwinder calls go to libgcc_s, which
    /// rustc links for std already. Elsewhere the runtime is linked as the
    /// shared library the system provides.
    fn link(&self, compiler: &Tool, flags: &Flags, host: &Host, core: &str) -> Result<(), String> {
        if host.os != "linux" {
            match self {
                Runtime::Stdcxx => println!("cargo:rustc-link-lib=dylib=stdc++"),
                Runtime::Libcxx => println!("cargo:rustc-link-lib=dylib=c++"),
                Runtime::Named(name) => println!("cargo:rustc-link-lib={}", name),
                Runtime::None => {}
            }
            return Ok(());
        }
        let mut archives = vec![core.to_string()];
        match self {
            Runtime::Stdcxx => archives.push(link_static_archive(compiler, flags, "stdc++")?),
            Runtime::Libcxx => {
                archives.push(link_static_archive(compiler, flags, "c++")?);
                // Debian's libc++.a holds libc++abi's objects as well;
                // elsewhere they are only in libc++abi.a. Named as a file,
                // which rustc puts after everything else, that archive fills
                // in only what is still undefined. As a static library rustc
                // 1.63 would link it whole, as it does every static library
                // of a proc macro, and define those symbols twice.
                let abi = find_static_archive(compiler, flags, "c++abi")?;
                println!("cargo:rustc-link-arg={}", abi.display());
                archives.push("libc++abi.a".to_string());
            }
            Runtime::Named(name) => println!("cargo:rustc-link-lib={}", name),
            Runtime::None => {}
        }
        // Older rustc (1.63 among them) exports every symbol of a proc-macro
        // library. Local, the C++ symbols (the runtime's, and the standard
        // types' vtables and type information in the core) bind within the
        // library, never to a C++ runtime in the compiler's process. One flag
        // per archive: every linker reads that form alike, where a
        // colon-separated list sends mold into unbounded memory use.
        for archive in &archives {
            println!("cargo:rustc-link-arg=-Wl,--exclude-libs={}", archive);
        }
        // A symbol left undefined (a sanitizer's runtime, a C++ runtime that
        // does not match the headers) fails this link and is named there,
        // instead of making the library one that rustc cannot load, which a
        // dependent would only see as "can't find crate".
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
        Ok(())
    }
}

fn library_name(cxxstdlib: &str) -> &str {
    match cxxstdlib {
        "c++" => "libc++",
        "stdc++" => "libstdc++",
        other => other,
    }
}

/// Links `lib<library>.a` from where the compiler finds it and returns that
/// file name.
fn link_static_archive(compiler: &Tool, flags: &Flags, library: &str) -> Result<String, String> {
    let path = find_static_archive(compiler, flags, library)?;
    let dir = path.parent().unwrap_or_else(|| Path::new("/"));
    println!("cargo:rustc-link-search=native={}", dir.display());
    println!("cargo:rustc-link-lib=static={}", library);
    Ok(format!("lib{}.a", library))
}

/// Where the compiler, with the user's flags (a sysroot among them), finds
/// `lib<library>.a`.
fn find_static_archive(compiler: &Tool, flags: &Flags, library: &str) -> Result<PathBuf, String> {
    let archive = format!("lib{}.a", library);
    let mut command = compiler.command();
    command
        .args(&flags.values)
        .arg(format!("-print-file-name={}", archive));
    let output = command.output().map_err(|e| compiler.not_started(&e))?;
    let printed = String::from_utf8_lossy(&output.stdout).trim().to_string();
    let path = PathBuf::from(&printed);
    // A compiler that has no such file prints the bare name back.
    if output.status.success() && path.is_absolute() && path.exists() {
        return Ok(path);
    }
    let remedy = if library == "stdc++" {
        "Debian: apt-get install libstdc++-N-dev, for the GCC N (11 or newer) whose headers \
         the compiler uses"
    } else {
        "Debian: apt-get install libc++-N-dev libc++abi-N-dev, for the libc++ N (13 or newer) \
         of the clang in use"
    };
    let stderr = String::from_utf8_lossy(&output.stderr);
    let reported = if stderr.trim().is_empty() {
        String::new()
    } else {
        format!(": {}", first_error(&output))
    };
    Err(format!(
        "the C++ compiler `{}` ({}) has no {} to link statically ({}); it printed `{}`{}",
        compiler.text(),
        compiler.origin,
        archive,
        remedy,
        printed,
        reported
    ))
}
