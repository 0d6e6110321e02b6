//! Runs the real compiler on generated sources that use the annotations.
//!
//! The library and the test-only macro crates are built by a nested cargo in
//! a target directory of their own (a cargo started inside `cargo test` that
//! shared the outer target directory would wait for its lock forever), once
//! per test binary. A proc-macro library can only be loaded by the compiler
//! that built it, so the nested cargo and every fixture compilation use the
//! compiler of the toolchain that runs the tests: `$RUSTC`, else `rustc`.

// Each test binary uses a different part of this module.
#![allow(dead_code)]

pub mod json;
pub mod linkage;
pub mod table;
pub mod windows_gnu;

use json::Json;
use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

/// The directory of the library's package.
pub fn package_dir() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// Where the nested builds (one target directory per toolchain) and the
/// fixtures go: `e2e` beside the outer target directory's `tmp`.
pub fn e2e_dir() -> PathBuf {
    let tmp = Path::new(env!("CARGO_TARGET_TMPDIR"));
    tmp.parent().unwrap_or(tmp).join("e2e")
}

/// The compiler that runs the tests, and what it says about itself.
#[derive(Clone, Debug)]
pub struct Toolchain {
    pub rustc: OsString,
    pub cargo: OsString,
    /// `rustc -V`, as printed.
    pub version: String,
    pub major: u32,
    pub minor: u32,
    pub nightly: bool,
    /// Release and commit, as a directory name: each toolchain builds into a
    /// target directory of its own.
    pub tag: String,
    /// The triple of the machine the compiler runs on.
    pub host: String,
}

impl Toolchain {
    pub fn at_least(&self, major: u32, minor: u32) -> bool {
        (self.major, self.minor) >= (major, minor)
    }
}

static TOOLCHAIN: Mutex<Option<Toolchain>> = Mutex::new(None);

pub fn toolchain() -> Toolchain {
    let mut cached = TOOLCHAIN.lock().unwrap_or_else(|e| e.into_inner());
    if let Some(toolchain) = cached.as_ref() {
        return toolchain.clone();
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let cargo = env::var_os("CARGO").unwrap_or_else(|| "cargo".into());
    let toolchain = Toolchain::of(rustc, cargo);
    *cached = Some(toolchain.clone());
    toolchain
}

impl Toolchain {
    /// The toolchain of the compiler `rustc`, with `cargo`.
    pub fn of(rustc: OsString, cargo: OsString) -> Toolchain {
        let verbose = run_ok(Command::new(&rustc).arg("-vV"));
        let release = verbose
            .lines()
            .find_map(|line| line.strip_prefix("release: "))
            .unwrap_or_else(|| panic!("no release line in `rustc -vV`:\n{}", verbose))
            .to_string();
        let commit = verbose
            .lines()
            .find_map(|line| line.strip_prefix("commit-hash: "))
            .unwrap_or("unknown");
        let tag: String = format!("{}-{}", release, &commit[..commit.len().min(9)])
            .chars()
            .map(|c| {
                if c.is_ascii_alphanumeric() || c == '.' || c == '-' {
                    c
                } else {
                    '_'
                }
            })
            .collect();
        let mut numbers = release.split(|c: char| !c.is_ascii_digit());
        let mut number = || {
            numbers
                .next()
                .and_then(|n| n.parse::<u32>().ok())
                .unwrap_or(0)
        };
        let (major, minor) = (number(), number());
        let host = verbose
            .lines()
            .find_map(|line| line.strip_prefix("host: "))
            .unwrap_or_else(|| panic!("no host line in `rustc -vV`:\n{}", verbose))
            .to_string();
        Toolchain {
            rustc,
            cargo,
            version: verbose.lines().next().unwrap_or("").to_string(),
            major,
            minor,
            nightly: release.contains("nightly") || release.contains("dev"),
            tag,
            host,
        }
    }
}

/// Built proc-macro libraries by manifest, so each is built once per binary.
static BUILT: Mutex<Vec<(String, PathBuf)>> = Mutex::new(Vec::new());

/// Builds the proc-macro crate `crate_name` of the package whose manifest is
/// at `manifest` (relative to the library's package) and returns the path of
/// the shared library, as cargo reports it.
pub fn build_proc_macro(manifest: &str, crate_name: &str) -> PathBuf {
    // Holding the lock while building also keeps two nested cargos apart.
    let mut built = BUILT.lock().unwrap_or_else(|e| e.into_inner());
    if let Some(found) = built.iter().find(|b| b.0 == manifest) {
        return found.1.clone();
    }
    let toolchain = toolchain();
    let stdout = run_ok(
        Command::new(&toolchain.cargo)
            .arg("build")
            .arg("--lib")
            .arg("--message-format=json")
            .arg("--manifest-path")
            .arg(package_dir().join(manifest))
            .arg("--target-dir")
            .arg(e2e_dir().join(&toolchain.tag))
            .env("RUSTC", &toolchain.rustc),
    );
    let library = reported_library(&stdout, crate_name);
    let library = library.unwrap_or_else(|| {
        panic!(
            "cargo reported no shared library for `{}`:\n{}",
            crate_name, stdout
        )
    });
    built.push((manifest.to_string(), library.clone()));
    library
}

/// The shared library that cargo's JSON messages in `stdout` report for the
/// proc-macro crate `crate_name`: the one this build made, never a stale one
/// that a kept target directory also holds.
pub fn reported_library(stdout: &str, crate_name: &str) -> Option<PathBuf> {
    let mut library = None;
    for line in stdout.lines() {
        let message = match json::parse(line) {
            Ok(message) => message,
            Err(_) => continue,
        };
        let target = message.get("target");
        let name = target.and_then(|t| t.get("name")).and_then(Json::as_str);
        if message.get("reason").and_then(Json::as_str) != Some("compiler-artifact")
            || name != Some(crate_name)
        {
            continue;
        }
        library = message
            .get("filenames")
            .map_or(&[][..], Json::elements)
            .iter()
            .filter_map(Json::as_str)
            .find(|file| file.ends_with(".so"))
            .map(PathBuf::from);
    }
    library
}

/// The library under test.
pub fn library() -> PathBuf {
    build_proc_macro("Cargo.toml", "sulnor_annotate")
}

/// The attribute that reads documentation strings back.
pub fn docs_probe() -> PathBuf {
    build_proc_macro("tests/probe/Cargo.toml", "sulnor_docs_probe")
}

/// Where a diagnostic points, in the fixture when it points there at all.
#[derive(Clone, Debug)]
pub struct Location {
    pub file: String,
    pub byte_start: usize,
    pub byte_end: usize,
    pub line_start: usize,
    pub column_start: usize,
    pub line_end: usize,
    pub column_end: usize,
}

/// One diagnostic of the compiler.
#[derive(Clone, Debug)]
pub struct Diagnostic {
    pub level: String,
    pub message: String,
    /// The primary span, followed out of macro expansions into the fixture
    /// when it lies elsewhere (as for a panic inside `core`).
    pub location: Option<Location>,
    /// The messages of the attached notes and help texts.
    pub children: Vec<String>,
    pub rendered: String,
}

/// The outcome of compiling one fixture.
pub struct Compilation {
    pub fixture: PathBuf,
    /// What the compiler wrote with `-o`: metadata, with
    /// `-Zunpretty=expanded` the expanded source, or rustdoc's pages.
    pub output: PathBuf,
    pub source: String,
    pub diagnostics: Vec<Diagnostic>,
    /// Whatever the compiler wrote to stderr that is not a JSON diagnostic,
    /// such as a panic report.
    pub other_output: String,
    /// What it wrote to stdout, such as rustdoc's report of the doc tests.
    pub stdout: String,
}

impl Compilation {
    /// The errors, without the closing "aborting due to …" summary.
    pub fn errors(&self) -> Vec<&Diagnostic> {
        self.diagnostics
            .iter()
            .filter(|d| d.level.starts_with("error"))
            .filter(|d| !(d.location.is_none() && d.message.starts_with("aborting due to")))
            .collect()
    }

    /// Deletes the fixture; kept on failure so it can be read.
    pub fn remove_fixture(&self) {
        if let Some(dir) = self.fixture.parent() {
            let _ = fs::remove_dir_all(dir);
        }
    }
}

static FIXTURES: AtomicUsize = AtomicUsize::new(0);

/// Writes `source` as `<name>.rs` into a folder of its own below the
/// fixtures folder and returns its path.
fn write_fixture(name: &str, source: &str) -> PathBuf {
    let serial = FIXTURES.fetch_add(1, Ordering::SeqCst);
    let dir =
        e2e_dir()
            .join("fixtures")
            .join(format!("{}-{}-{}", name, std::process::id(), serial));
    fs::create_dir_all(&dir).unwrap_or_else(|e| panic!("create {}: {}", dir.display(), e));
    let fixture = dir.join(format!("{}.rs", name));
    fs::write(&fixture, source).unwrap_or_else(|e| panic!("write {}: {}", fixture.display(), e));
    fixture
}

/// `--extern name=path` for each proc-macro crate.
fn extern_arguments(externs: &[(&str, &Path)]) -> Vec<OsString> {
    let mut arguments = Vec::new();
    for (crate_name, library) in externs {
        let mut value = OsString::from(format!("{}=", crate_name));
        value.push(library);
        arguments.push("--extern".into());
        arguments.push(value);
    }
    arguments
}

/// Compiles `source` as a library crate, checked only (`--emit=metadata`),
/// with the given proc-macro crates, extra compiler arguments and extra
/// environment variables. The edition is 2021 unless `extra` names one.
pub fn compile(
    name: &str,
    source: &str,
    externs: &[(&str, &Path)],
    extra: &[&str],
    environment: &[(&str, &str)],
) -> Compilation {
    compile_by(
        &toolchain().rustc,
        name,
        source,
        externs,
        extra,
        environment,
    )
}

/// `compile` with `program` in the place of rustc: clippy-driver takes the
/// same arguments.
pub fn compile_by(
    program: &OsStr,
    name: &str,
    source: &str,
    externs: &[(&str, &Path)],
    extra: &[&str],
    environment: &[(&str, &str)],
) -> Compilation {
    let fixture = write_fixture(name, source);
    let written = fixture.with_file_name(format!("lib{}.rmeta", name));
    let mut command = Command::new(program);
    if !extra.contains(&"--edition") {
        command.args(["--edition", "2021"]);
    }
    command
        .args(["--crate-type", "lib", "--emit=metadata"])
        .arg("--error-format=json")
        .arg("--crate-name")
        .arg(name)
        .arg("-o")
        .arg(&written)
        .args(extern_arguments(externs))
        .args(extra)
        .arg(&fixture)
        .envs(environment.iter().copied());
    // rustc exits with 1 on errors, with 101 when it panics.
    let output = run(&mut command);
    if output.status.code().map_or(true, |code| code > 1) {
        panic!(
            "the compiler crashed on {} ({}):\n{}",
            fixture.display(),
            output.status,
            String::from_utf8_lossy(&output.stderr)
        );
    }
    compilation(fixture, written, source, &output)
}

/// The rustdoc of the toolchain that runs the tests: the one in its rustc's
/// sysroot.
pub fn rustdoc() -> PathBuf {
    sysroot_program("rustdoc").expect("rustdoc beside the toolchain's rustc")
}

/// The program `name` (`rustdoc`, `clippy-driver`) that comes with the
/// toolchain that runs the tests, if its sysroot has it: one of another
/// toolchain cannot load this one's proc-macro libraries.
pub fn sysroot_program(name: &str) -> Option<PathBuf> {
    let sysroot = run_ok(Command::new(&toolchain().rustc).args(["--print", "sysroot"]));
    let program = Path::new(sysroot.trim()).join("bin").join(name);
    if program.is_file() {
        Some(program)
    } else {
        None
    }
}

/// Runs rustdoc on `source` as a library crate of the 2021 edition, with the
/// given proc-macro crates and extra arguments: documented into the
/// fixture's folder, or with `--test` its doc tests run, whose report is
/// then in `stdout`.
pub fn run_rustdoc(
    name: &str,
    source: &str,
    externs: &[(&str, &Path)],
    extra: &[&str],
) -> Compilation {
    let fixture = write_fixture(name, source);
    let written = fixture.with_file_name("doc");
    let mut command = Command::new(rustdoc());
    command
        .args(["--edition", "2021", "--crate-type", "lib"])
        .arg("--crate-name")
        .arg(name)
        .arg("-o")
        .arg(&written)
        .args(extern_arguments(externs))
        .args(extra)
        .arg(&fixture);
    // A failing doc test, like an error, is a plain failure; a crash is not.
    let output = run(&mut command);
    let stderr = String::from_utf8_lossy(&output.stderr);
    if output.status.code().is_none() || stderr.contains("unexpectedly panicked") {
        panic!(
            "rustdoc crashed on {} ({}):\n{}",
            fixture.display(),
            output.status,
            stderr
        );
    }
    compilation(fixture, written, source, &output)
}

/// The outcome of a run on `fixture`: the JSON diagnostics on its stderr
/// parsed, the rest kept as text.
fn compilation(fixture: PathBuf, written: PathBuf, source: &str, output: &Output) -> Compilation {
    let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
    let fixture_name = fixture.to_string_lossy().into_owned();
    let mut diagnostics = Vec::new();
    let mut other_output = String::new();
    for line in stderr.lines() {
        match json::parse(line) {
            Ok(value) if value.get("level").is_some() => {
                diagnostics.push(diagnostic(&value, &fixture_name));
            }
            _ => {
                other_output.push_str(line);
                other_output.push('\n');
            }
        }
    }
    Compilation {
        fixture,
        output: written,
        source: source.to_string(),
        diagnostics,
        other_output,
        stdout: String::from_utf8_lossy(&output.stdout).into_owned(),
    }
}

fn diagnostic(value: &Json, fixture: &str) -> Diagnostic {
    let text = |v: &Json, key: &str| v.get(key).and_then(Json::as_str).unwrap_or("").to_string();
    let spans = value.get("spans").map_or(&[][..], Json::elements);
    let primary = spans
        .iter()
        .find(|s| s.get("is_primary").and_then(Json::as_bool) == Some(true))
        .or_else(|| spans.first());
    let mut location = primary.map(location_of);
    // Out of a macro defined elsewhere, to where it was used in the fixture.
    let mut span = primary;
    while let Some(current) = span {
        if text(current, "file_name") == fixture {
            location = Some(location_of(current));
            break;
        }
        span = current.get("expansion").and_then(|e| e.get("span"));
    }
    Diagnostic {
        level: text(value, "level"),
        message: text(value, "message"),
        location,
        children: value
            .get("children")
            .map_or(&[][..], Json::elements)
            .iter()
            .map(|child| text(child, "message"))
            .collect(),
        rendered: text(value, "rendered"),
    }
}

fn location_of(span: &Json) -> Location {
    let number = |key: &str| span.get(key).and_then(Json::as_usize).unwrap_or(0);
    Location {
        file: span
            .get("file_name")
            .and_then(Json::as_str)
            .unwrap_or("")
            .to_string(),
        byte_start: number("byte_start"),
        byte_end: number("byte_end"),
        line_start: number("line_start"),
        column_start: number("column_start"),
        line_end: number("line_end"),
        column_end: number("column_end"),
    }
}

fn run(command: &mut Command) -> Output {
    command
        .output()
        .unwrap_or_else(|e| panic!("cannot run {:?}: {}", command, e))
}

/// Runs `command`, requires success and returns its stdout.
pub fn run_ok(command: &mut Command) -> String {
    let output = run(command);
    if !output.status.success() {
        panic!(
            "{:?} failed ({}):\n{}{}",
            command,
            output.status,
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr)
        );
    }
    String::from_utf8_lossy(&output.stdout).into_owned()
}
