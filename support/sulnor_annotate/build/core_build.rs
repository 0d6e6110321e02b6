// Compiles C++ sources with the system's C++ compiler into a static archive
// and links it, with the C++ runtime, into the proc-macro library; or links
// a core that another build system compiled.
//
// Shared through `#[path]` by the library's build script and by test-only
// crates that link the core with extra C++ of their own; each caller chooses
// its sources. The proc macro runs inside the compiler, so everything is built
// for the host: cargo gives a proc-macro's build script the host as TARGET.
// The compiler, its flags, the archiver and the C++ runtime come from the
// variables Rust users set for C++ in build scripts, each read once, under
// the names and in the order they are read for a build whose target is the
// host. Every message a user can meet is in `messages.rs`.

#[path = "messages.rs"]
mod messages;

use std::env;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

/// Compiles `sources` as C++20 into the archive `lib<name>.a` and tells
/// cargo to link it with the C++ runtime. Documentation builds (`DOCS_RS`)
/// compile it too: rustdoc runs the macros of the crate it documents, so a
/// dependent's docs need the library loaded.
pub fn build_static_library(
    name: &str,
    sources: &[PathBuf],
    include_dirs: &[&Path],
) -> Result<(), String> {
    // 1. What the core is built for, and the user's settings.
    let settings = Settings::read()?;
    let host = &settings.host;
    if host.env == "msvc" {
        return Err(messages::msvc_needs_a_prebuilt_core(host));
    }
    if settings.compiler_disabled {
        return Err(messages::compiler_disabled());
    }
    let out_dir = match env::var_os("OUT_DIR") {
        Some(dir) => PathBuf::from(dir),
        None => return Err("cargo sets no OUT_DIR".to_string()),
    };
    let core_command = || settings.core_command(include_dirs);

    // 2. Every check that needs no compile, so that a wrong setting is named
    // before the compiler spends its time.
    check_archiver(&settings.archiver)?;
    settings.flags.check_for_host()?;
    let probe = Probe::run(core_command(), &settings, &out_dir)?;
    probe.check(&settings)?;
    let runtime = Runtime::choose(&settings, probe.stdlib())?;

    // 3. The objects, one source after the other, where no output of an
    // earlier build is left to stand in for this one's.
    remove_outputs(&out_dir)?;
    let mut objects = Vec::new();
    for source in sources {
        let object = object_path(&out_dir, source, &objects)?;
        let mut command = core_command();
        command.arg("-c").arg(source).arg("-o").arg(&object);
        let output = settings.run_compiler(command, messages::compiler_failed)?;
        // Warnings reach the developers of the library and of a path
        // dependency; cargo hides them from everyone else.
        for line in String::from_utf8_lossy(&output.stderr).lines() {
            cargo("warning", &line);
        }
        objects.push(object);
    }

    // 4. The archive, and the link lines.
    let archive = host.archive_name(name);
    let path = out_dir.join(&archive);
    pack(&settings.archiver, &path, &objects)?;
    link_archive_by_name(&path, name);
    runtime.link(&settings, &archive)
}

/// Links the core that the folder named by `variable` holds, compiled by
/// another build (the repository's CMake build, or a build system's own),
/// when the variable is set, and tells whether it is. Nothing is compiled;
/// the C++ runtime is linked as for a core compiled here.
#[allow(dead_code)] // Only the library's own build takes a prebuilt core.
pub fn link_prebuilt_library(name: &str, variable: &str) -> Result<bool, String> {
    let dir = match Setting::read(variable)? {
        Some(setting) if !setting.value.is_empty() => PathBuf::from(setting.value),
        _ => return Ok(false),
    };
    // The build script runs in the library's folder, not the user's.
    if dir.is_relative() {
        return Err(messages::prebuilt_folder_relative(variable, &dir));
    }
    let mut settings = Settings::read()?;
    settings.prebuilt = true;
    let host = &settings.host;
    let archive_name = host.archive_name(name);
    let archive = dir.join(&archive_name);
    cargo("rerun-if-changed", &archive.display());
    let bytes = match fs::read(&archive) {
        Ok(bytes) => bytes,
        Err(e) => return Err(messages::prebuilt_unreadable(variable, &archive, &e)),
    };
    let runtime = match (CoreMark::find(&bytes, &archive, host)?, host.env == "msvc") {
        // The objects name their runtime themselves.
        (CoreRuntime::Msvc, true) => None,
        (CoreRuntime::Std(stdlib), false) => Some(Runtime::choose(&settings, Some(stdlib))?),
        _ => return Err(messages::prebuilt_for_another_runtime(&archive, host)),
    };
    link_archive_by_name(&archive, name);
    if let Some(runtime) = runtime {
        runtime.link(&settings, &archive_name)?;
    }
    Ok(true)
}

/// Prints `result`'s error and exits with status 1, so that cargo shows the
/// message itself rather than a panic report.
pub fn exit_on_error(result: Result<(), String>) {
    if let Err(message) = result {
        eprintln!("error: {}", message);
        std::process::exit(1);
    }
}

/// The machine the core is built for, as cargo describes it.
struct Host {
    triple: String,
    os: String,
    env: String,
    arch: String,
    pointer_width: String,
}

impl Host {
    fn read() -> Host {
        Host {
            triple: cargo_variable("TARGET"),
            os: cargo_variable("CARGO_CFG_TARGET_OS"),
            env: cargo_variable("CARGO_CFG_TARGET_ENV"),
            arch: cargo_variable("CARGO_CFG_TARGET_ARCH"),
            pointer_width: cargo_variable("CARGO_CFG_TARGET_POINTER_WIDTH"),
        }
    }

    /// The triple as a variable name a shell can set spells it.
    fn underscored(&self) -> String {
        let mut name = String::with_capacity(self.triple.len());
        for c in self.triple.chars() {
            name.push(if c == '-' { '_' } else { c });
        }
        name
    }

    /// The file name of the static library `name`, as the host's linker
    /// looks for it.
    fn archive_name(&self, name: &str) -> String {
        if self.env == "msvc" {
            joined(&[name, ".lib"])
        } else {
            joined(&["lib", name, ".a"])
        }
    }
}

/// A variable's value under the first of its names that is set.
struct Setting {
    name: String,
    value: String,
}

impl Setting {
    /// `name`'s value, if set; watched. A value that is not UTF-8 is
    /// refused rather than taken as unset.
    fn read(name: &str) -> Result<Option<Setting>, String> {
        cargo("rerun-if-env-changed", &name);
        match env::var(name) {
            Ok(value) => Ok(Some(Setting {
                name: name.to_string(),
                value,
            })),
            Err(env::VarError::NotPresent) => Ok(None),
            Err(env::VarError::NotUnicode(_)) => Err(messages::not_utf8(name)),
        }
    }

    /// The first set of the names under which `variable` is read, in their
    /// order: with the host's triple appended (as is and with underscores,
    /// the one a shell can set), with `HOST_` in front (the target is the
    /// host here), and bare. Each is watched.
    fn first_set(variable: &str, host: &Host) -> Result<Option<Setting>, String> {
        let names = [
            joined(&[variable, "_", &host.triple]),
            joined(&[variable, "_", &host.underscored()]),
            joined(&["HOST_", variable]),
            variable.to_string(),
        ];
        for name in &names {
            cargo("rerun-if-env-changed", name);
        }
        // Only the value in force is decoded: one under a name that loses
        // may be meant for another build.
        for name in &names {
            if env::var_os(name).is_some() {
                return Setting::read(name);
            }
        }
        Ok(None)
    }

    /// Whether the switch `name` is on: set to anything but ``, `0`, `no`
    /// or `false`.
    fn switch(name: &str) -> Result<bool, String> {
        Ok(match Setting::read(name)? {
            Some(setting) => !["", "0", "no", "false"].contains(&setting.value.as_str()),
            None => false,
        })
    }

    fn text(&self) -> String {
        joined(&[&self.name, "=", &self.value])
    }
}

/// The host and everything the user chose for the C++ build.
struct Settings {
    host: Host,
    compiler: Tool,
    flags: Flags,
    archiver: Tool,
    cxxstdlib: Option<Setting>,
    /// Whether the build's defaults apply (`CRATE_CC_NO_DEFAULTS` unset).
    defaults: bool,
    /// `CC_FORCE_DISABLE`: a build system that compiles all C++ itself.
    compiler_disabled: bool,
    /// Whether the core was compiled by another build: the compiler is only
    /// asked where its runtime is.
    prebuilt: bool,
}

impl Settings {
    fn read() -> Result<Settings, String> {
        let host = Host::read();
        Ok(Settings {
            compiler: Tool::read_compiler(&host)?,
            flags: Flags::read(&host)?,
            archiver: Tool::read("AR", "ar", &host)?,
            cxxstdlib: Setting::first_set("CXXSTDLIB", &host)?,
            defaults: !Setting::switch("CRATE_CC_NO_DEFAULTS")?,
            compiler_disabled: Setting::switch("CC_FORCE_DISABLE")?,
            prebuilt: false,
            host,
        })
    }

    /// The compiler with every flag of the core's compile, in their order:
    /// the build's defaults, the core's headers (first, whatever folders the
    /// user adds), the user's flags, the core's own flags.
    fn core_command(&self, include_dirs: &[&Path]) -> Command {
        let mut command = self.compiler.command();
        if self.defaults {
            for flag in DEFAULT_FLAGS {
                command.arg(flag);
            }
            // A user who sets flags chose the warnings too.
            if self.flags.setting.is_none() {
                for flag in DEFAULT_WARNINGS {
                    command.arg(flag);
                }
            }
        }
        for dir in include_dirs {
            command.arg("-I").arg(dir);
        }
        for flag in &self.flags.values {
            command.arg(flag);
        }
        for flag in CORE_FLAGS {
            command.arg(flag);
        }
        command.arg(joined(&[
            "-DSULNOR_ANNOTATE_VERSION=\"",
            library_version(),
            "\"",
        ]));
        command
    }

    /// Runs the compiler and returns its output if it succeeded; its error
    /// output is shown, and `failed` makes the message from its first error
    /// line.
    fn run_compiler(
        &self,
        command: Command,
        failed: fn(&Settings, &str) -> String,
    ) -> Result<Output, String> {
        let output = match run(command) {
            Ok(output) if output.status.success() => return Ok(output),
            Ok(output) => output,
            Err(e) => return Err(messages::compiler_not_started(self, &e)),
        };
        eprint!("{}", String::from_utf8_lossy(&output.stderr));
        Err(failed(self, &first_error(&output)))
    }
}

/// Sections the linker can drop one by one, which `CRATE_CC_NO_DEFAULTS`
/// drops, as the core does not need them.
const DEFAULT_FLAGS: &[&str] = &["-ffunction-sections", "-fdata-sections"];

/// The warnings a developer of the library reads, when neither
/// `CRATE_CC_NO_DEFAULTS` nor `CXXFLAGS` is set.
const DEFAULT_WARNINGS: &[&str] = &["-Wall", "-Wextra", "-Wno-missing-field-initializers"];

/// What the core needs, after the user's flags so that none of theirs
/// changes it (bench/README.md measures the choices).
const CORE_FLAGS: &[&str] = &[
    "-std=c++20",
    // Optimised whatever cargo's profile; -O2 costs more to compile.
    "-O1",
    // Debug information would only enlarge the library.
    "-g0",
    // The archive goes into a shared library.
    "-fPIC",
    // Only the C ABI is visible.
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
    // Machine code, which every linker reads.
    "-fno-lto",
];

/// The version of the library this module belongs to, from its manifest,
/// which the core's objects carry (`CoreMark`).
fn library_version() -> &'static str {
    for line in include_str!("../Cargo.toml").lines() {
        if let Some(version) = line.strip_prefix("version = \"") {
            return version.trim_end_matches('"');
        }
    }
    "unknown"
}

/// Runs `command` with messages in English, whatever the user's locale, so
/// that its first error line can be found; shows it first, as cargo prints
/// a build script's output on failure and with `-vv`.
fn run(mut command: Command) -> std::io::Result<Output> {
    command.env("LC_ALL", "C").stdin(Stdio::null());
    println!("running: {:?}", command);
    command.output()
}

/// The first line of a tool's error output that says `error:` (a fatal one
/// included), else its first line, else its exit status.
fn first_error(output: &Output) -> String {
    let stderr = String::from_utf8_lossy(&output.stderr);
    let mut first = None;
    for line in stderr.lines() {
        if find(line.as_bytes(), b"error:").is_some() {
            return line.trim().to_string();
        }
        if first.is_none() && !line.trim().is_empty() {
            first = Some(line);
        }
    }
    match first {
        Some(line) => line.trim().to_string(),
        None => output.status.to_string(),
    }
}

/// A program the user can name in a variable, with the words that come with
/// it (`ccache g++` is the program `ccache` with the argument `g++`), where
/// it came from, for messages, and the variable that names it.
struct Tool {
    words: Vec<String>,
    origin: String,
    variable: String,
    /// Whether a plain `CXX` named it, which a cross build sets for its
    /// target.
    plain_cxx: bool,
}

/// Compiler launchers: a `CXX` that starts with one already has one.
const LAUNCHERS: &[&str] = &[
    "ccache",
    "distcc",
    "sccache",
    "icecc",
    "cachepot",
    "buildcache",
];

/// The `RUSTC_WRAPPER`s that cache C++ compiles too.
const CACHING_WRAPPERS: &[&str] = &["sccache", "cachepot", "buildcache"];

impl Tool {
    fn read(base: &str, default: &str, host: &Host) -> Result<Tool, String> {
        let mut tool = match Setting::first_set(base, host)? {
            Some(setting) => Tool {
                // A path with spaces in it names one program.
                words: if Path::new(&setting.value).is_file() {
                    vec![setting.value.clone()]
                } else {
                    words(&setting.value)
                },
                origin: joined(&["from ", &setting.text()]),
                plain_cxx: setting.name == "CXX",
                variable: setting.name,
            },
            None => Tool {
                words: Vec::new(),
                origin: joined(&["the default, as ", base, " is not set"]),
                variable: base.to_string(),
                plain_cxx: false,
            },
        };
        if tool.words.is_empty() {
            tool.words.push(default.to_string());
        }
        Ok(tool)
    }

    /// The compiler, behind the caching wrapper that cargo runs rustc
    /// through, unless the user already named a launcher.
    fn read_compiler(host: &Host) -> Result<Tool, String> {
        let mut compiler = Tool::read("CXX", "c++", host)?;
        let wrapper = cargo_variable("RUSTC_WRAPPER");
        if CACHING_WRAPPERS.contains(&file_stem(&wrapper))
            && !LAUNCHERS.contains(&file_stem(&compiler.words[0]))
        {
            compiler.origin.push_str(", behind RUSTC_WRAPPER=");
            compiler.origin.push_str(&wrapper);
            let mut words = vec![wrapper];
            words.append(&mut compiler.words);
            compiler.words = words;
        }
        Ok(compiler)
    }

    fn command(&self) -> Command {
        let mut command = Command::new(&self.words[0]);
        for word in &self.words[1..] {
            command.arg(word);
        }
        command
    }

    /// The tool as a variable would spell it.
    fn text(&self) -> String {
        let mut text = String::new();
        for word in &self.words {
            if !text.is_empty() {
                text.push(' ');
            }
            text.push_str(word);
        }
        text
    }
}

/// The user's flags: the first set of the four names of `CXXFLAGS`, split at
/// white space, or as a shell splits words with `CC_SHELL_ESCAPED_FLAGS`.
struct Flags {
    values: Vec<String>,
    setting: Option<Setting>,
}

impl Flags {
    fn read(host: &Host) -> Result<Flags, String> {
        let shell_escaped = Setting::switch("CC_SHELL_ESCAPED_FLAGS")?;
        let setting = Setting::first_set("CXXFLAGS", host)?;
        let values = match &setting {
            Some(setting) if shell_escaped => match shell_words(&setting.value) {
                Some(words) => words,
                None => return Err(messages::unbalanced_quote(setting)),
            },
            Some(setting) => words(&setting.value),
            None => Vec::new(),
        };
        Ok(Flags { values, setting })
    }

    /// Refuses flags that instrument the core for a runtime the compiler's
    /// process lacks (a sanitizer's, a profiler's), which would otherwise
    /// fail the library's link: flags meant for the target of the build.
    fn check_for_host(&self) -> Result<(), String> {
        let setting = match &self.setting {
            Some(setting) => setting,
            None => return Ok(()),
        };
        // UndefinedBehaviorSanitizer in trap mode needs no runtime.
        let mut trapping = false;
        for flag in &self.values {
            trapping |=
                flag == "-fsanitize-undefined-trap-on-error" || flag.starts_with("-fsanitize-trap");
        }
        for flag in &self.values {
            let sanitizer =
                flag.starts_with("-fsanitize=") && !(trapping && flag == "-fsanitize=undefined");
            if sanitizer || INSTRUMENTING.iter().any(|prefix| flag.starts_with(prefix)) {
                return Err(messages::flags_not_for_the_host(setting, flag));
            }
        }
        Ok(())
    }
}

/// Flags that make the code call a profiler's runtime.
const INSTRUMENTING: &[&str] = &[
    "--coverage",
    "-fprofile-arcs",
    "-fprofile-generate",
    "-fprofile-instr-generate",
];

/// `value` split at white space.
fn words(value: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in value.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

/// `text` split into words as a POSIX shell splits them (quotes and
/// backslashes, no expansion), or `None` for an unbalanced quote.
fn shell_words(text: &str) -> Option<Vec<String>> {
    let mut words = Vec::new();
    // The word being read, and whether one is (`''` is an empty word).
    let (mut word, mut in_word) = (String::new(), false);
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        if c == ' ' || c == '\t' || c == '\n' {
            if in_word {
                words.push(std::mem::take(&mut word));
            }
            in_word = false;
            continue;
        }
        in_word = true;
        match c {
            '\'' => loop {
                match chars.next()? {
                    '\'' => break,
                    c => word.push(c),
                }
            },
            '"' => loop {
                match chars.next()? {
                    '"' => break,
                    '\\' => match chars.next()? {
                        c @ ('"' | '\\' | '$' | '`') => word.push(c),
                        '\n' => {}
                        c => {
                            word.push('\\');
                            word.push(c);
                        }
                    },
                    c => word.push(c),
                }
            },
            '\\' => match chars.next() {
                Some('\n') => {}
                Some(c) => word.push(c),
                None => word.push('\\'),
            },
            c => word.push(c),
        }
    }
    if in_word {
        words.push(word);
    }
    Some(words)
}

/// An archiver that cannot be run is reported as such before anything is
/// compiled, not as a failure after the compile.
fn check_archiver(archiver: &Tool) -> Result<(), String> {
    // Asked for its version only to find out whether it runs at all.
    let mut command = archiver.command();
    command.arg("--version");
    match run(command) {
        Err(e) if e.kind() == ErrorKind::NotFound => Err(messages::archiver_not_found(archiver)),
        _ => Ok(()),
    }
}

/// The C++ standard library that the compiler compiles against.
#[derive(Clone, Copy, PartialEq)]
enum StdLib {
    Libstdcxx,
    Libcxx,
}

impl StdLib {
    /// The name of the library, as `-l` and `CXXSTDLIB` spell it.
    fn link_name(self) -> &'static str {
        match self {
            StdLib::Libstdcxx => "stdc++",
            StdLib::Libcxx => "c++",
        }
    }

    fn text(self) -> &'static str {
        match self {
            StdLib::Libstdcxx => "libstdc++",
            StdLib::Libcxx => "libc++",
        }
    }
}

/// What the compiler, with the user's flags, compiles for: the machine, the
/// language and the standard library. One preprocessor run.
struct Probe {
    /// What the preprocessor printed.
    text: String,
}

/// The preprocessor prints one `sulnor_probe` line per answer, each a
/// string literal of `host/machine.h` or a number, which no macro can change.
const PROBE_SOURCE: &str = r#"#include "host/machine.h"
sulnor_probe "arch" SULNOR_MACHINE_ARCH
sulnor_probe "os" SULNOR_MACHINE_OS
sulnor_probe "pointer_bits" SULNOR_MACHINE_POINTER_BITS
sulnor_probe "stdlib" SULNOR_MACHINE_RUNTIME
sulnor_probe "language" __cplusplus
"#;

/// The architectures and systems that `host/machine.h` names: for another
/// host it cannot tell.
const KNOWN_ARCHES: &[&str] = &[
    "x86_64",
    "x86",
    "aarch64",
    "arm",
    "riscv64",
    "powerpc64",
    "s390x",
    "loongarch64",
    "wasm32",
];
const KNOWN_SYSTEMS: &[&str] = &[
    "android", "linux", "windows", "macos", "freebsd", "netbsd", "openbsd",
];

/// Whether a machine named `arch` and `os` by `host/machine.h` (`unknown`
/// where it has no name) is another than `host`.
fn another_machine(arch: &str, os: &str, host: &Host) -> bool {
    (arch != host.arch && KNOWN_ARCHES.contains(&host.arch.as_str()))
        || (os != host.os && KNOWN_SYSTEMS.contains(&host.os.as_str()))
}

impl Probe {
    /// Runs `core_command`, the compiler with the core's flags, over the
    /// probe source.
    fn run(
        mut core_command: Command,
        settings: &Settings,
        out_dir: &Path,
    ) -> Result<Probe, String> {
        let source = out_dir.join("compiler_probe.cc");
        if let Err(e) = fs::write(&source, PROBE_SOURCE) {
            return Err(messages::cannot("write", &source, &e));
        }
        core_command.arg("-E").arg(&source);
        let output = settings.run_compiler(core_command, messages::probe_failed)?;
        Ok(Probe {
            text: String::from_utf8_lossy(&output.stdout).into_owned(),
        })
    }

    /// The value printed after `sulnor_probe "key"`, else `unknown`.
    fn answer(&self, key: &str) -> &str {
        for line in self.text.lines() {
            let answer = match line.strip_prefix("sulnor_probe \"") {
                Some(answer) => answer,
                None => continue,
            };
            if let Some(value) = answer.strip_prefix(key) {
                if let Some(value) = value.strip_prefix("\" ") {
                    return value.trim_matches('"');
                }
            }
        }
        "unknown"
    }

    /// `__cplusplus` in the core's mode.
    fn language(&self) -> &str {
        self.answer("language").trim_end_matches('L')
    }

    /// `None` without C++20's `<version>` header; any library but libc++
    /// is taken for libstdc++.
    fn stdlib(&self) -> Option<StdLib> {
        match self.answer("stdlib") {
            "none" => None,
            "libc++" => Some(StdLib::Libcxx),
            _ => Some(StdLib::Libstdcxx),
        }
    }

    /// Refuses a compiler that builds for another machine, as a plain `CXX`
    /// (or `CXXFLAGS`) meant for the target of a cross build does, and one
    /// without C++20.
    fn check(&self, settings: &Settings) -> Result<(), String> {
        let host = &settings.host;
        if another_machine(self.answer("arch"), self.answer("os"), host)
            || self.answer("pointer_bits") != host.pointer_width
        {
            return Err(messages::compiler_for_another_machine(self, settings));
        }
        // Every `__cplusplus` since C++98 has six digits.
        let language = self.language();
        if language.len() != 6 || language < "202002" {
            return Err(messages::compiler_without_cpp20(self, settings));
        }
        Ok(())
    }
}

/// The C++ runtime to link, as `CXXSTDLIB` names it: libstdc++ for
/// `stdc++`, libc++ with libc++abi for `c++`, either as a shared library
/// with `dylib=` in front, none for an empty value (the user links one), the
/// named library otherwise. Unset, it is the library the compiler compiles
/// against, so that the objects and the runtime always match.
enum Runtime {
    Standard { stdlib: StdLib, shared: bool },
    Named(String),
    LinkedByUser,
}

impl Runtime {
    fn choose(settings: &Settings, compiled_against: Option<StdLib>) -> Result<Runtime, String> {
        let compiled_against = match compiled_against {
            Some(stdlib) => stdlib,
            None => return Err(messages::no_cpp20_standard_library(settings)),
        };
        let setting = match &settings.cxxstdlib {
            Some(setting) => setting,
            None => {
                return Ok(Runtime::Standard {
                    stdlib: compiled_against,
                    shared: false,
                })
            }
        };
        let (shared, name) = match setting.value.strip_prefix("dylib=") {
            Some(name) => (true, name),
            None => (false, setting.value.as_str()),
        };
        let stdlib = match name {
            "stdc++" => StdLib::Libstdcxx,
            "c++" => StdLib::Libcxx,
            "" if !shared => return Ok(Runtime::LinkedByUser),
            _ => return Ok(Runtime::Named(setting.value.clone())),
        };
        if stdlib != compiled_against {
            return Err(messages::runtime_mismatch(
                setting,
                stdlib,
                compiled_against,
                settings,
            ));
        }
        Ok(Runtime::Standard { stdlib, shared })
    }

    /// Tells cargo to link the runtime. On Linux and Windows the runtimes
    /// are linked from their static archives where the compiler has them, so
    /// that loading the library into the compiler loads no C++ runtime (a
    /// missing or too old one makes rustc report only that it cannot find
    /// the crate); Debian builds those archives position-independent, and
    /// their unwinder calls go to the unwinder that rustc links for std
    /// already. Elsewhere the runtime is linked as the shared library the
    /// system provides.
    fn link(&self, settings: &Settings, core: &str) -> Result<(), String> {
        let host = &settings.host;
        let static_runtime = host.os == "linux" || host.os == "windows";
        let mut archives = vec![core.to_string()];
        match self {
            Runtime::Standard { stdlib, shared } => {
                let linked = if *shared || !static_runtime {
                    None
                } else if settings.compiler_disabled {
                    // No compiler may say where the archive is: the
                    // linker's own search path has to.
                    cargo("rustc-link-lib=static", &stdlib.link_name());
                    Some(vec![settings.host.archive_name(stdlib.link_name())])
                } else {
                    link_static_runtime(settings, *stdlib)?
                };
                match linked {
                    Some(runtime_archives) => archives.extend(runtime_archives),
                    None => cargo("rustc-link-lib=dylib", &stdlib.link_name()),
                }
            }
            Runtime::Named(name) => cargo("rustc-link-lib", name),
            Runtime::LinkedByUser => {}
        }
        if !static_runtime {
            return Ok(());
        }
        // Older rustc (1.63 among them) exports every symbol of a proc-macro
        // library, a DLL's too. Local, the C++ symbols (the runtime's, and
        // the standard types' vtables and type information in the core) bind
        // within the library, never to a C++ runtime in the compiler's
        // process. One flag per archive: every linker reads that form alike,
        // where a colon-separated list sends mold into unbounded memory use.
        for archive in &archives {
            cargo("rustc-link-arg=-Wl,--exclude-libs", archive);
        }
        // A DLL refuses undefined symbols by itself.
        if host.os == "windows" {
            return Ok(());
        }
        // A symbol left undefined (a C++ runtime that does not match the
        // headers, or none) fails this link and is named there, instead of
        // making the library one that rustc cannot load, which a dependent
        // would only see as "can't find crate".
        cargo("rustc-link-arg", &"-Wl,-z,defs");
        Ok(())
    }
}

/// Links the static archives of `stdlib` that the compiler finds and returns
/// their file names, or `None`, with a warning, where they are missing: the
/// shared library is linked then.
fn link_static_runtime(settings: &Settings, stdlib: StdLib) -> Result<Option<Vec<String>>, String> {
    let main = match find_static_archive(settings, &settings.host.archive_name(stdlib.link_name()))?
    {
        Some(path) => path,
        None => {
            cargo("warning", &messages::shared_runtime(settings, stdlib));
            return Ok(None);
        }
    };
    link_archive_by_name(&main, stdlib.link_name());
    let mut archives = vec![settings.host.archive_name(stdlib.link_name())];
    match stdlib {
        StdLib::Libcxx => {
            // libc++abi: inside Debian's libc++.a, else beside the libc++.a
            // that the compiler links, else where the compiler finds one.
            if archive_defines(&main, "__cxa_throw") {
                return Ok(Some(archives));
            }
            let beside = match fs::canonicalize(&main) {
                Ok(main) => main.with_file_name("libc++abi.a"),
                Err(_) => PathBuf::new(),
            };
            let beside = if beside.is_file() { Some(beside) } else { None };
            let abi = match beside {
                Some(path) => path,
                None => match find_static_archive(settings, "libc++abi.a")? {
                    Some(path) => path,
                    None => {
                        cargo("warning", &messages::shared_runtime(settings, stdlib));
                        return Ok(None);
                    }
                },
            };
            // Named as a file, which rustc puts after everything else, that
            // archive fills in only what is still undefined. As a static
            // library rustc 1.63 would link it whole, as it does every static
            // library of a proc macro, and define those symbols twice.
            cargo("rustc-link-arg", &abi.display());
            archives.push("libc++abi.a".to_string());
        }
        // The posix thread model's libstdc++ calls winpthread, which would
        // otherwise come as its DLL.
        StdLib::Libstdcxx if settings.host.os == "windows" => {
            if let Some(path) = find_static_archive(settings, "libwinpthread.a")? {
                link_archive_by_name(&path, "winpthread");
                archives.push("libwinpthread.a".to_string());
            }
        }
        StdLib::Libstdcxx => {}
    }
    Ok(Some(archives))
}

/// Links the static library `library`, whose archive is `path`.
fn link_archive_by_name(path: &Path, library: &str) {
    let dir = match path.parent() {
        Some(dir) => dir,
        None => Path::new("/"),
    };
    cargo("rustc-link-search=native", &dir.display());
    cargo("rustc-link-lib=static", &library);
}

/// Where the compiler, with the user's flags (a sysroot among them), finds
/// the archive `file_name`, if it does.
fn find_static_archive(settings: &Settings, file_name: &str) -> Result<Option<PathBuf>, String> {
    let mut command = settings.compiler.command();
    for flag in &settings.flags.values {
        command.arg(flag);
    }
    command.arg(joined(&["-print-file-name=", file_name]));
    let output = settings.run_compiler(command, messages::compiler_failed)?;
    // A compiler that has no such file prints the bare name back.
    let path = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
    Ok(if path.is_absolute() && path.is_file() {
        Some(path)
    } else {
        None
    })
}

/// Whether the symbol index of the GNU archive at `path` names `symbol`.
fn archive_defines(path: &Path, symbol: &str) -> bool {
    let bytes = fs::read(path).unwrap_or_default();
    // The magic, then the index member named `/`, the decimal size of its
    // body at 48..58 of its 60-byte header: a count, as many offsets, then
    // the names, each ended by a NUL.
    if !bytes.starts_with(b"!<arch>\n/ ") || bytes.len() < 68 {
        return false;
    }
    let mut size = 0;
    for digit in &bytes[56..66] {
        if digit.is_ascii_digit() {
            size = size * 10 + usize::from(digit - b'0');
        }
    }
    let index = &bytes[68..bytes.len().min(68 + size)];
    let mut name = Vec::with_capacity(symbol.len() + 2);
    name.push(0);
    name.extend_from_slice(symbol.as_bytes());
    name.push(0);
    find(index, &name).is_some()
}

/// Removes the objects and archives in `out_dir`.
fn remove_outputs(out_dir: &Path) -> Result<(), String> {
    for path in entries(out_dir)? {
        if has_extension(&path, "o") || has_extension(&path, "a") {
            if let Err(e) = fs::remove_file(&path) {
                return Err(messages::cannot("remove", &path, &e));
            }
        }
    }
    Ok(())
}

/// The object of `source` in `out_dir`, named after the source's file name;
/// two sources of the same name are refused rather than overwriting each
/// other's object.
fn object_path(out_dir: &Path, source: &Path, taken: &[PathBuf]) -> Result<PathBuf, String> {
    let file_name = match source.file_name() {
        Some(file_name) => file_name,
        None => return Err(messages::source_without_file_name(source)),
    };
    let object = out_dir.join(file_name).with_extension("o");
    if taken.contains(&object) {
        return Err(messages::sources_named_alike(source));
    }
    Ok(object)
}

/// Packs `objects` into a new archive at `archive`, with its symbol index.
fn pack(archiver: &Tool, archive: &Path, objects: &[PathBuf]) -> Result<(), String> {
    let mut command = archiver.command();
    command.arg("crs").arg(archive);
    for object in objects {
        command.arg(object);
    }
    let reason = match run(command) {
        Ok(output) if output.status.success() => return Ok(()),
        Ok(output) => first_error(&output),
        Err(e) => e.to_string(),
    };
    Err(messages::archiver_failed(archiver, archive, &reason))
}

/// The text that the core's objects carry (`sulnor_annotate_core_mark`).
const CORE_MARK: &[u8] = b"sulnor_annotate core ";

/// The C++ runtime a prebuilt core needs.
enum CoreRuntime {
    Std(StdLib),
    Msvc,
    Unknown,
}

struct CoreMark;

impl CoreMark {
    /// Reads the mark in the archive `bytes`, `VERSION for RUNTIME on ARCH
    /// OS`, and refuses an archive that is not the core of this library's
    /// version for `host`.
    fn find(bytes: &[u8], archive: &Path, host: &Host) -> Result<CoreRuntime, String> {
        let start = match find(bytes, CORE_MARK) {
            Some(start) => start,
            None => return Err(messages::not_a_core(archive)),
        };
        let rest = &bytes[start + CORE_MARK.len()..];
        let mark = String::from_utf8_lossy(&rest[..find(rest, b"\0").unwrap_or(rest.len())]);
        let (version, rest) = split_at(&mark, " for ");
        if version != library_version() {
            return Err(messages::core_of_another_version(archive, version));
        }
        let (runtime, machine) = split_at(rest, " on ");
        let (arch, os) = split_at(machine, " ");
        if another_machine(arch, os, host) {
            return Err(messages::core_for_another_machine(archive, arch, os, host));
        }
        Ok(match runtime {
            "libstdc++" => CoreRuntime::Std(StdLib::Libstdcxx),
            "libc++" => CoreRuntime::Std(StdLib::Libcxx),
            "msvc" => CoreRuntime::Msvc,
            _ => CoreRuntime::Unknown,
        })
    }
}

// Small helpers.

/// A variable that cargo sets, or the empty text.
fn cargo_variable(name: &str) -> String {
    env::var(name).unwrap_or_default()
}

/// The file name of `path` without its extension.
fn file_stem(path: &str) -> &str {
    match Path::new(path).file_stem() {
        Some(stem) => stem.to_str().unwrap_or(""),
        None => "",
    }
}

/// `parts` one after the other.
fn joined(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// Prints the build-script instruction `cargo:<instruction>=<value>`.
fn cargo(instruction: &str, value: &dyn std::fmt::Display) {
    println!("cargo:{}={}", instruction, value);
}

/// `text` before and after the first `separator`, or all of it and nothing.
fn split_at<'a>(text: &'a str, separator: &str) -> (&'a str, &'a str) {
    match find(text.as_bytes(), separator.as_bytes()) {
        Some(at) => (&text[..at], &text[at + separator.len()..]),
        None => (text, ""),
    }
}

/// Where `needle` first occurs in `haystack`.
fn find(haystack: &[u8], needle: &[u8]) -> Option<usize> {
    let last = haystack.len().checked_sub(needle.len())?;
    let mut at = 0;
    while at <= last {
        if &haystack[at..at + needle.len()] == needle {
            return Some(at);
        }
        at += 1;
    }
    None
}

// The sources: what the callers hand to `build_static_library`.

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
    let unit = match src.parent() {
        Some(parent) => parent.join("build").join(CORE_UNIT),
        None => Path::new("build").join(CORE_UNIT),
    };
    cargo("rerun-if-changed", &unit.display());
    for folder in &folders[1..] {
        cargo("rerun-if-changed", &folder.display());
    }
    let text = match fs::read_to_string(&unit) {
        Ok(text) => text,
        Err(e) => return Err(messages::cannot("read", &unit, &e)),
    };
    let mut included = Vec::new();
    for line in text.lines() {
        if let Some(include) = line.strip_prefix("#include \"") {
            included.push(src.join(include.trim_end_matches('"')));
        }
    }
    for path in &files {
        if has_extension(path, "cc") && !included.contains(path) {
            return Err(messages::source_not_compiled(path, &unit));
        }
    }
    Ok(unit)
}

/// The file in the `build` folder next to `src` that includes every C++
/// source of the library's `src`.
const CORE_UNIT: &str = "core.cc";

/// Tells cargo to run the build script again when anything below `dir`
/// changes, headers included, and returns the `.cc` files below it.
#[allow(dead_code)] // Only the test-only crates build C++ of their own.
pub fn watch_tree(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let (folders, files) = walk(dir)?;
    let mut sources = Vec::new();
    for path in folders.iter().chain(&files) {
        cargo("rerun-if-changed", &path.display());
        if has_extension(path, "cc") {
            sources.push(path.clone());
        }
    }
    Ok(sources)
}

/// The folders and the files below `dir`, `dir` first, in the order the
/// file system lists them: nothing here depends on it.
fn walk(dir: &Path) -> Result<(Vec<PathBuf>, Vec<PathBuf>), String> {
    let mut folders = Vec::new();
    let mut files = Vec::new();
    let mut pending = vec![dir.to_path_buf()];
    while let Some(current) = pending.pop() {
        for path in entries(&current)? {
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

/// The paths of the entries of the folder `dir`.
fn entries(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let listing = match fs::read_dir(dir) {
        Ok(listing) => listing,
        Err(e) => return Err(messages::cannot("read", dir, &e)),
    };
    let mut paths = Vec::new();
    for entry in listing {
        match entry {
            Ok(entry) => paths.push(entry.path()),
            Err(e) => return Err(messages::cannot("read", dir, &e)),
        }
    }
    Ok(paths)
}

fn has_extension(path: &Path, extension: &str) -> bool {
    match path.extension() {
        Some(found) => found == extension,
        None => false,
    }
}
